// plugin_abi.cpp - reads a plug-in's ZARQ_ABI_<n> version node from its file.
//
// The node comes from the version script every weapon plug-in is linked with;
// a library linked without it (built before the node existed, or from the
// documents alone) has none and counts as ABI 1.
#include "plugin_abi.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

namespace zarHost {

namespace {

constexpr char kNodePrefix[] = "ZARQ_ABI_";

// Owns a read-only file descriptor.
class File {
public:
    explicit File(const char* path) : fd_(open(path, O_RDONLY | O_CLOEXEC)) {}
    ~File() {
        if (fd_ >= 0) close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool Open() const { return fd_ >= 0; }
    // Exactly bytes at offset, or false.
    bool Read(uint64_t offset, void* out, uint64_t bytes) const {
        if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
        auto* at = static_cast<unsigned char*>(out);
        while (bytes > 0) {
            const ssize_t got = pread(fd_, at, static_cast<size_t>(bytes), static_cast<off_t>(offset));
            if (got <= 0) return false;
            at += got;
            offset += static_cast<uint64_t>(got);
            bytes -= static_cast<uint64_t>(got);
        }
        return true;
    }
    bool ReadBlock(uint64_t offset, uint64_t bytes, std::vector<unsigned char>* out) const {
        if (bytes > (uint64_t{64} << 20)) return false; // no real section table is this large
        out->assign(static_cast<size_t>(bytes), 0);
        return Read(offset, out->data(), bytes);
    }

private:
    int fd_;
};

// n of "ZARQ_ABI_<n>", or 0 for any other name.
uint32_t NodeNumber(const char* name) {
    if (std::strncmp(name, kNodePrefix, sizeof kNodePrefix - 1) != 0) return 0;
    const char* digits = name + sizeof kNodePrefix - 1;
    if (*digits == '\0') return 0;
    uint64_t n = 0;
    for (; *digits != '\0'; ++digits) {
        if (*digits < '0' || *digits > '9') return 0;
        n = n * 10 + static_cast<uint64_t>(*digits - '0');
        if (n > UINT32_MAX) return 0;
    }
    return static_cast<uint32_t>(n);
}

template <typename Ehdr, typename Shdr>
PluginAbi ReadNodes(const File& file) {
    PluginAbi abi{false, 1, std::string()};
    Ehdr header{};
    if (!file.Read(0, &header, sizeof header)) {
        abi.error = "cannot read its ELF header";
        return abi;
    }
    if (header.e_shoff == 0 || header.e_shnum == 0) return abi; // no section table: no version definitions
    if (header.e_shentsize != sizeof(Shdr)) {
        abi.error = "an ELF section table of unexpected entry size";
        return abi;
    }
    std::vector<Shdr> sections(header.e_shnum);
    if (!file.Read(header.e_shoff, sections.data(), sizeof(Shdr) * sections.size())) {
        abi.error = "cannot read its ELF section table";
        return abi;
    }
    for (const Shdr& defs : sections) {
        if (defs.sh_type != SHT_GNU_verdef) continue;
        if (defs.sh_link >= sections.size()) {
            abi.error = "version definitions without a string table";
            return abi;
        }
        const Shdr& names_section = sections[defs.sh_link];
        std::vector<unsigned char> block;
        std::vector<unsigned char> names;
        if (!file.ReadBlock(defs.sh_offset, defs.sh_size, &block) ||
            !file.ReadBlock(names_section.sh_offset, names_section.sh_size, &names) || names.empty()) {
            abi.error = "cannot read its version definitions";
            return abi;
        }
        names.back() = '\0'; // every name below ends inside the table
        uint64_t at = 0;
        for (uint64_t count = 0; count < defs.sh_info; ++count) {
            Elf32_Verdef def{}; // the same layout in both ELF classes
            Elf32_Verdaux aux{};
            if (at + sizeof def > block.size()) break;
            std::memcpy(&def, block.data() + at, sizeof def);
            if (def.vd_cnt > 0 && at + def.vd_aux + sizeof aux <= block.size()) {
                std::memcpy(&aux, block.data() + at + def.vd_aux, sizeof aux);
                const uint32_t n = (def.vd_flags & VER_FLG_BASE) != 0 || aux.vda_name >= names.size()
                                       ? 0
                                       : NodeNumber(reinterpret_cast<const char*>(names.data()) + aux.vda_name);
                if (n != 0 && (!abi.versioned || n > abi.number)) {
                    abi.versioned = true;
                    abi.number = n;
                }
            }
            if (def.vd_next == 0) break;
            at += def.vd_next;
        }
    }
    return abi;
}

} // namespace

PluginAbi ReadPluginAbi(const char* path) {
    const File file(path);
    if (!file.Open()) return PluginAbi{false, 1, std::strerror(errno)};
    unsigned char ident[EI_NIDENT] = {};
    if (!file.Read(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return PluginAbi{false, 1, "not a shared library (no ELF header)"};
    if (ident[EI_CLASS] == ELFCLASS64) return ReadNodes<Elf64_Ehdr, Elf64_Shdr>(file);
    return ReadNodes<Elf32_Ehdr, Elf32_Shdr>(file);
}

} // namespace zarHost
