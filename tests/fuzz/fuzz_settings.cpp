// fuzz_settings - bytes as a settings file read into a fresh flamer class.
//
// Whatever the bytes: no crash; a refused file applies nothing (every value
// text as before) and says why; a file that loads changes only the records it
// names, and what the class then saves is a fixed point: it loads back into a
// fresh class to the same values and saves to the same bytes, also with CR LF
// line ends and a final line end. Text written straight into a record saves
// to a file that loads back, or Save refuses it and writes nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "read_file.h"
#include "scratch_folder.h"
#include "soak_scenario.h"
#include "wpFlamer.h"
#include <zarq/host/zarEngineHost.h>
#include <zarq/host/zarQSettingsLoader.h>

namespace {

std::string g_folder;

[[noreturn]] void Broken(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_settings: %s\n%s\n", what, detail.c_str());
    std::abort();
}

uint32_t Capacity(const zarParam* param) { return param ? soak::FlamerTextCapacity(param->name) : 0; }

zarFlamerClass* NewClass() {
    zarFlamerClass* const f = static_cast<zarFlamerClass*>(CreateObjClass());
    if (f == nullptr) Broken("CreateObjClass gave null", "");
    f->Setup("flamer", "", "weapons", nullptr);
    f->Create();
    return f;
}

std::vector<std::string> Texts(zarFlamerClass* f) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < f->param_count; ++i) {
        char text[ZAR_PATH_SIZE];
        const zarParam* const p = f->GetParam(i);
        p->GetValueText(text);
        texts.push_back(std::string(p->name) + " = " + text);
    }
    return texts;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

std::string Saved(zarFlamerClass* f) {
    const std::string path = g_folder + "/saved.txt";
    if (f->Save(path.c_str()) != 1) Broken("Save failed", path);
    return zarTest::ReadFile(path);
}

// Names the lines from the third on give, "//" and value cut off; a line
// without " = " names nothing (such a file is refused anyway).
std::vector<std::string> NamedRecords(const std::string& bytes) {
    std::vector<std::string> names;
    size_t pos = 0;
    for (int line = 1; pos <= bytes.size(); ++line) {
        const size_t lf = bytes.find('\n', pos);
        std::string text = bytes.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos);
        pos = lf == std::string::npos ? bytes.size() + 1 : lf + 1;
        if (line < 3) continue;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.compare(0, 2, "//") == 0) text.erase(0, 2);
        const size_t sep = text.find(" = ");
        if (sep != std::string::npos) names.push_back(text.substr(0, sep));
    }
    return names;
}

void Load(zarFlamerClass* f, const std::string& bytes, const char* what) {
    std::string error;
    if (!zarLoadSettingsText(f, "saved", bytes, Capacity, &error)) Broken(what, error + "\n" + bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zarHost::Reset(1);
    zarHost::SetRecording(false);
    g_folder = zarTest::MakeScratchFolder("fuzz_settings");
    if (g_folder.empty()) Broken("no scratch folder", "");
    std::atexit([] { zarTest::RemoveScratchFolder(g_folder); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    zarFlamerClass* const f = NewClass();
    const std::vector<std::string> before = Texts(f);
    std::string error;
    const bool loaded = zarLoadSettingsText(f, "input", bytes, Capacity, &error);
    const std::vector<std::string> after = Texts(f);

    if (!loaded) {
        if (after != before) Broken("a refused file changed values", error);
        if (error.empty()) Broken("a refused file gave no reason", "");
    } else {
        if (!error.empty()) Broken("a loaded file left a reason", error);
        // Records the file does not name keep their values.
        const std::vector<std::string> named = NamedRecords(bytes);
        for (size_t i = 0; i < after.size(); ++i) {
            bool is_named = false;
            for (const std::string& name : named) is_named = is_named || zarCompareNames(name.c_str(), f->GetParam(static_cast<int32_t>(i))->name) == 0;
            if (!is_named && after[i] != before[i]) Broken("a record the file does not name changed", after[i]);
        }
        // What the class saves now is canonical: it loads back to the same
        // values and saves to the same bytes, with any line ends.
        const std::string first = Saved(f);
        zarFlamerClass* const g = NewClass();
        Load(g, first, "a saved file does not load");
        if (Texts(g) != after) Broken("a saved file loads to other values", Join(Texts(g)) + "--\n" + Join(after));
        const std::string second = Saved(g);
        if (second != first) Broken("load, save, load, save gave other bytes", first + "\n--\n" + second);
        std::string crlf;
        for (char c : first) {
            if (c == '\n') crlf += '\r';
            crlf += c;
        }
        Load(g, crlf + "\r\n", "a saved file with CR LF line ends does not load");
        if (Texts(g) != after) Broken("CR LF line ends load to other values", crlf);
        delete g;
    }
    delete f;

    // Text written straight into a record, past the loader: Save either
    // refuses it (a control character) and writes nothing, or writes a file
    // that loads back to the same values.
    {
        zarFlamerClass* const h = NewClass();
        zarParam* const text_record = h->GetParam("shader1");
        const size_t room = Capacity(text_record) - 1;
        const std::string raw = bytes.substr(0, room);
        const std::string text = raw.substr(0, raw.find('\0'));
        std::memcpy(text_record->value, text.c_str(), text.size() + 1);
        bool control = false;
        for (const char c : text) control = control || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        const std::string path = g_folder + "/direct.txt";
        std::remove(path.c_str());
        const int32_t saved = h->Save(path.c_str());
        if (control) {
            if (saved != 0) Broken("Save wrote a text with a control character", text);
            if (std::ifstream(path)) Broken("a refused Save left a file", path);
        } else {
            if (saved != 1) Broken("Save refused a text without control characters", text);
            const std::string written = zarTest::ReadFile(path);
            zarFlamerClass* const k = NewClass();
            Load(k, written, "a file Save wrote does not load");
            if (Texts(k) != Texts(h)) Broken("a file Save wrote loads to other values", written);
            delete k;
        }
        delete h;
    }
    if (zarHost::TrackerOutstanding() != 0) Broken("tracked memory left", zarHost::LeakReport());
    return 0;
}
