// Loading plug-in libraries the way a host does: every refusal is one line
// naming the file and the reason.
#include <elf.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

using PluginLoaderTest = EngineTest;

std::string Scratch(const char* name) { return std::string(ZAR_TEST_SCRATCH) + "/" + name; }

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
}

// The first bytes of an ELF file of the given class, machine and type.
std::vector<unsigned char> ElfHeader(unsigned char elf_class, uint16_t machine, uint16_t type) {
    std::vector<unsigned char> bytes(64, 0);
    std::memcpy(bytes.data(), ELFMAG, SELFMAG);
    bytes[EI_CLASS] = elf_class;
    bytes[EI_DATA] = ELFDATA2LSB;
    bytes[EI_VERSION] = EV_CURRENT;
    std::memcpy(bytes.data() + EI_NIDENT, &type, sizeof type);
    std::memcpy(bytes.data() + EI_NIDENT + 2, &machine, sizeof machine);
    return bytes;
}

struct RefusalCase {
    const char* label;
    const char* file;                 // under the scratch folder; written from bytes unless null
    std::vector<unsigned char> bytes; // empty with write=false: the file does not exist
    bool write;
    const char* reason;
};

TEST_F(PluginLoaderTest, RefusesWhatIsNoPluginOfThisPlatformNamingFileAndReason) {
    const std::string text = "not a library\n";
    const RefusalCase cases[] = {
        {"missing", "no_such_plugin.so", {}, false, "No such file or directory"},
        {"empty", "empty_plugin.so", {}, true, "no ELF header"},
        {"text", "text_plugin.so", std::vector<unsigned char>(text.begin(), text.end()), true, "no ELF header"},
        {"32-bit", "plugin32.so", ElfHeader(ELFCLASS32, EM_386, ET_DYN), true, "32-bit library"},
        {"other processor", "plugin_arm.so", ElfHeader(ELFCLASS64, EM_AARCH64, ET_DYN), true, "another processor"},
        {"program", "plugin_exec.so", ElfHeader(ELFCLASS64, EM_X86_64, ET_REL), true, "not a shared library"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = Scratch(c.file);
        std::remove(path.c_str());
        if (c.write) WriteBytes(path, c.bytes);
        zarHost::Plugin plugin = zarHost::LoadPlugin(path.c_str());
        EXPECT_EQ(plugin.library, nullptr);
        EXPECT_EQ(plugin.create_obj_class, nullptr);
        EXPECT_EQ(plugin.error.rfind(path + ": ", 0), 0u) << plugin.error;
        EXPECT_NE(plugin.error.find(c.reason), std::string::npos) << plugin.error;
        EXPECT_EQ(plugin.error.find('\n'), std::string::npos) << plugin.error;
        zarHost::UnloadPlugin(plugin); // nothing loaded: nothing to do
        std::remove(path.c_str());
    }
    EXPECT_FALSE(zarHost::LoadPlugin(nullptr).error.empty());
    EXPECT_FALSE(zarHost::LoadPlugin("").error.empty());
}

TEST_F(PluginLoaderTest, LibraryWithoutTheFactoryIsRefused) {
    // The C maths library loads fine but exports no CreateObjClass.
    zarHost::Plugin plugin = zarHost::LoadPlugin("libm.so.6");
    EXPECT_EQ(plugin.library, nullptr);
    EXPECT_EQ(plugin.create_obj_class, nullptr);
    EXPECT_NE(plugin.error.find("libm.so.6: "), std::string::npos) << plugin.error;
    EXPECT_NE(plugin.error.find("CreateObjClass"), std::string::npos) << plugin.error;
}

TEST_F(PluginLoaderTest, FactoryThatMakesNothingIsReported) {
    zarHost::Plugin plugin = zarHost::LoadPlugin(ZAR_NULL_PLUGIN_SO);
    ASSERT_NE(plugin.create_obj_class, nullptr) << plugin.error;
    EXPECT_EQ(zarHost::CreatePluginClass(plugin), nullptr);
    EXPECT_EQ(plugin.error, std::string(ZAR_NULL_PLUGIN_SO) + ": CreateObjClass returned null");
    zarHost::UnloadPlugin(plugin);
    EXPECT_EQ(plugin.library, nullptr);
    // Nothing loaded: no factory to call, and a reason instead of a crash.
    EXPECT_EQ(zarHost::CreatePluginClass(plugin), nullptr);
    EXPECT_FALSE(plugin.error.empty());
}

} // namespace
