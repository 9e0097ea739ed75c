// Reads the module's VST3 factory directly, as a host's scanner does, without JUCE in between.
#include "Vst3Module.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace
{
using namespace Steinberg;

using Module = Vst3Module;

// A four-character code as a 32-bit word: first character in the most significant byte.
constexpr uint32 fourCC (const char (&c)[5])
{
    // Each character goes through uint8 first so one above 0x7F cannot sign-extend into the higher
    // bytes; for "Bwdx" the word is 'B' << 24 | 'w' << 16 | 'd' << 8 | 'x'.
    return (uint32 (uint8 (c[0])) << 24) | (uint32 (uint8 (c[1])) << 16) | (uint32 (uint8 (c[2])) << 8) | uint32 (uint8 (c[3]));
}
constexpr uint32 kMaker = fourCC ("Bwdx");
constexpr uint32 kCode = fourCC ("Trw7");

// A TUID is sixteen bytes, so comparing them as std::strings checks every byte, zeros included,
// and prints both ids on a failure.
std::string cidBytes (const TUID id) { return std::string (reinterpret_cast<const char*> (id), 16); }
} // namespace

TEST (Vst3Factory, FactoryInfoAndClassTable)
{
    Module module;
    ASSERT_NE (module.handle, nullptr) << dlerror();
    EXPECT_TRUE (module.initialised);
    ASSERT_NE (module.getFactory, nullptr);

    IPluginFactory* factory = module.getFactory();
    ASSERT_NE (factory, nullptr);
    IPluginFactory* second = module.getFactory();
    // Both pointers are kept, since each must later reach a reference count of zero on its own.
    EXPECT_NE (factory, second) << "every call returns a new factory";

    PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Brackwood");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);

    IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (factory->queryInterface (IPluginFactory2_iid, reinterpret_cast<void**> (&factory2)), kResultOk);
    ASSERT_NE (factory2, nullptr);

    struct Row { const char* category; const char* subCategories; TUID cid; };
    const Row rows[] = {
        { "Audio Module Class", "Fx|Delay|Reverb", INLINE_UID (0xABCDEF01, 0x9182FAEB, kMaker, kCode) },
        { "Component Controller Class", "Fx|Delay|Reverb", INLINE_UID (0xABCDEF01, 0x1234ABCD, kMaker, kCode) },
        { "Plugin Compatibility Class", "", INLINE_UID (0xABCDEF01, 0xC0DEF00D, kMaker, kCode) },
    };
    // The rows are in index order, so class i is checked against rows[i]; all three share name,
    // vendor and versions.
    ASSERT_EQ (factory->countClasses(), 3);
    for (int32 i = 0; i < 3; ++i)
    {
        PClassInfo2 c {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &c), kResultOk);
        const auto& r = rows[i];
        EXPECT_STREQ (c.category, r.category) << i;
        EXPECT_STREQ (c.subCategories, r.subCategories) << i;
        EXPECT_STREQ (c.name, "Tarnwell 74") << i;
        EXPECT_STREQ (c.vendor, "Brackwood") << i;
        EXPECT_STREQ (c.version, "1.1.0") << i;
        EXPECT_STREQ (c.sdkVersion, "VST 3.7.12") << i;
        EXPECT_EQ (c.cardinality, PClassInfo::kManyInstances) << i;
        EXPECT_EQ (c.classFlags, 0u) << i;
        EXPECT_EQ (cidBytes (c.cid), cidBytes (r.cid)) << i;
        // Bytes 8 to 15 are the maker and code words; reading them as the two codes' characters in
        // order also checks that each word is laid out high byte first.
        EXPECT_EQ (cidBytes (c.cid).substr (8), "BwdxTrw7") << i;
    }

    // An unknown class is refused and creates nothing.
    void* obj = nullptr;
    const TUID unknown = INLINE_UID (0x01020304, 0x05060708, kMaker, kCode);
    // The unknown id keeps the maker and code words and differs only in the first two, so the
    // factory must match the whole id.
    EXPECT_NE (factory->createInstance (unknown, IPluginBase_iid, &obj), kResultOk);
    EXPECT_EQ (obj, nullptr);

    // factory2 is the same factory with one more reference, so it goes first; only then can
    // factory's release bring its count to zero.
    factory2->release();
    EXPECT_EQ (second->release(), 0u);
    EXPECT_EQ (factory->release(), 0u);
}
