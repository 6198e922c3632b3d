// sound_files.cpp - reading sounds through libsndfile, once per file.
#include "sound_files.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <map>

namespace zarEngine {

namespace {

// Finds a named sound on disk, decodes it to mono at the mixing rate and shares the result. The
// LoadSound taking several folders picks one and hands over to the other, which answers from the
// cache or calls ReadFile, whose last step is Resample. Failure is a null clip with the reason in
// *problem. The cache is shared without a lock, so calls must not overlap.
struct CachedFile {
    dev_t device;
    ino_t inode;
    off_t size;
    int64_t modified_ns;
    SoundClip clip;
};

std::map<std::string, CachedFile>& Cache() {
    static std::map<std::string, CachedFile> cache;
    return cache;
}

int64_t ModifiedNs(const struct stat& st) {
    // Nanoseconds let a rewrite within the same second be noticed, where the file system records
    // them.
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + static_cast<int64_t>(st.st_mtim.tv_nsec);
}

// Reads one file; null with the reason when it holds no usable sound.
SoundClip ReadFile(const std::string& path, std::string* problem) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        *problem = path + ": not a sound file (" + sf_strerror(nullptr) + ")";
        return nullptr;
    }
    SoundClip clip;
    if (info.channels < 1 || info.frames <= 0) {
        *problem = path + ": no samples";
    } else if (info.samplerate < kMinSoundRate || info.samplerate > kMaxSoundRate) {
        *problem = path + ": sample rate " + std::to_string(info.samplerate) + " Hz (from " +
                   std::to_string(kMinSoundRate) + " to " + std::to_string(kMaxSoundRate) + ")";
    } else if (info.frames > static_cast<sf_count_t>(kMaxSoundSeconds) * info.samplerate) {
        *problem = path + ": longer than " + std::to_string(kMaxSoundSeconds) + " s";
    } else {
        const size_t channels = static_cast<size_t>(info.channels);
        std::vector<float> interleaved(static_cast<size_t>(info.frames) * channels);
        // May deliver fewer frames than the header announced; mono is sized by got, so a truncated
        // file becomes a shorter sound without a silent tail.
        const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
        if (got <= 0) {
            *problem = path + ": no samples could be read";
        } else {
            // Mono: a positioned stream is a point source.
            std::vector<float> mono(static_cast<size_t>(got));
            // An average, not a sum, keeps full-scale channels in range: 0.8 and 0.4 give 0.6.
            const float share = 1.0f / static_cast<float>(channels);
            for (size_t i = 0; i < mono.size(); ++i) {
                float sum = 0.0f;
                for (size_t c = 0; c < channels; ++c) sum += interleaved[i * channels + c];
                const float value = sum * share;
                // Float files can hold NaN or values past 1. One NaN left in would spread to its
                // neighbours when Resample interpolates.
                mono[i] = std::isfinite(value) ? std::fmin(1.0f, std::fmax(-1.0f, value)) : 0.0f;
            }
            clip = std::make_shared<const std::vector<float>>(Resample(mono, info.samplerate));
        }
    }
    sf_close(file);
    return clip;
}

} // namespace

std::vector<float> Resample(const std::vector<float>& in, int from) {
    if (from == static_cast<int>(zarHost::kMixRate) || in.empty()) return in;
    const size_t n = in.size();
    // Adding half of from rounds to the nearest frame: 3 frames at twice the mixing rate make 1.5,
    // stored as 2.
    const size_t out_frames = static_cast<size_t>(
        (static_cast<uint64_t>(n) * zarHost::kMixRate + static_cast<uint64_t>(from) / 2) / static_cast<uint64_t>(from));
    std::vector<float> out(out_frames);
    // The sound loops: neighbours past either end wrap around.
    const auto at = [&](int64_t i) {
        const int64_t m = static_cast<int64_t>(n);
        // The remainder of a negative number is negative in C++, hence the second step: for n = 5,
        // i = -1 gives -1, then 4, the last sample.
        return in[static_cast<size_t>(((i % m) + m) % m)];
    };
    for (size_t j = 0; j < out_frames; ++j) {
        // Position in the source, exact in integers: j * from / rate.
        const uint64_t scaled = static_cast<uint64_t>(j) * static_cast<uint64_t>(from);
        const int64_t i = static_cast<int64_t>(scaled / zarHost::kMixRate);
        // Only the remainder becomes a float, so late positions are as precise as early ones.
        const float t = static_cast<float>(scaled % zarHost::kMixRate) / static_cast<float>(zarHost::kMixRate);
        const float p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
        // Catmull-Rom through p1 and p2.
        const float a = -0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3;
        const float b = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
        const float c = -0.5f * p0 + 0.5f * p2;
        // Gives p1 at t = 0 and would reach p2 at t = 1. Between them it can overshoot: 0, 1, 1, 0
        // gives 1.125 halfway, so output may pass the limit ReadFile clamped to.
        out[j] = ((a * t + b) * t + c) * t + p1;
    }
    return out;
}

SoundClip LoadSound(const std::string& folder, const std::string& name, std::string* problem) {
    if (name.find('/') != std::string::npos || name == "." || name == "..") {
        *problem = "'" + name + "' is not a plain file name";
        return nullptr;
    }
    // The first extension that exists decides: a broken .wav is reported even if a good .flac lies
    // beside it.
    for (const char* extension : {".wav", ".flac", ".ogg"}) {
        const std::string path = folder + "/" + name + extension;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode)) {
            *problem = path + ": not a regular file";
            return nullptr;
        }
        auto& cache = Cache();
        const auto found = cache.find(path);
        // All four must match, so a file replaced or edited under the same path is read again.
        if (found != cache.end() && found->second.device == st.st_dev && found->second.inode == st.st_ino &&
            found->second.size == st.st_size && found->second.modified_ns == ModifiedNs(st))
            return found->second.clip;
        SoundClip clip = ReadFile(path, problem);
        // Stores the stat taken before reading: if the file changes meanwhile, the next call sees
        // a mismatch and rereads. Failures are not kept, so they are retried.
        if (clip != nullptr) cache[path] = {st.st_dev, st.st_ino, st.st_size, ModifiedNs(st), clip};
        return clip;
    }
    *problem = "no " + name + ".wav, .flac or .ogg in " + folder;
    return nullptr;
}

SoundClip LoadSound(const std::vector<std::string>& folders, const std::string& name, std::string* problem,
                    std::string* used) {
    // Stays empty unless a folder is chosen; once chosen it is set even if loading then fails.
    used->clear();
    if (name.find('/') != std::string::npos || name == "." || name == "..") {
        *problem = "'" + name + "' is not a plain file name";
        return nullptr;
    }
    std::string searched;
    for (const std::string& folder : folders) {
        bool present = false;
        for (const char* extension : {".wav", ".flac", ".ogg"}) {
            struct stat st;
            present = present || stat((folder + "/" + name + extension).c_str(), &st) == 0;
        }
        // The first folder with any of the three files wins, and later folders are not tried even
        // if its file is unusable.
        if (present) {
            *used = folder;
            return LoadSound(folder, name, problem);
        }
        searched += (searched.empty() ? "" : " or ") + folder;
    }
    *problem = "no " + name + ".wav, .flac or .ogg in " + searched;
    return nullptr;
}

} // namespace zarEngine
