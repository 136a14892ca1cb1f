// Which tuner library start-up loads on POSIX: TRESSEL_TUNER_LIBRARY names
// the DVB library or the virtual tuner by a short word, or a path; unset,
// /dev/dvb decides. And which configuration file is read when none is named.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/Platform.h"
#include "support/TestSupport.h"

#if !defined(_WIN32)

namespace {

// Sets environment variables for the object's lifetime (nullptr: unset)
// and puts back what was there.
class ScopedEnv {
public:
    void Set(const char* name, const char* value)
    {
        const char* old = getenv(name);
        saved_.push_back({name, old != nullptr ? std::make_pair(true, std::string(old)) : std::make_pair(false, "")});
        if (value == nullptr)
            unsetenv(name);
        else
            setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second.first)
                setenv(it->first.c_str(), it->second.second.c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

TEST(TunerLibraryName, ShortWordsChooseTheLibrariesBesideTheProgram)
{
    // Unset or empty, the platform chooses by /dev/dvb on this machine.
    bool adapter = tressel::PlatformHasDvbAdapter("/dev/dvb");
    const char* byDefault = adapter ? "/opt/tressel/libTresselDvb.so" : "/opt/tressel/libHalvex.so";
    struct NameCase {
        const char* Value; // nullptr: unset
        const char* Expected;
        bool Simulated; // the user is told that the results are simulated
    };
    const NameCase cases[] = {
        {nullptr, byDefault, !adapter},
        {"", byDefault, !adapter},
        {"virtual", "/opt/tressel/libHalvex.so", false},
        {"dvb", "/opt/tressel/libTresselDvb.so", false},
        {"DVB", "DVB", false}, // a path like any other
        {"./dvb", "./dvb", false},
        {"/usr/lib/libOther.so", "/usr/lib/libOther.so", false},
    };
    ScopedEnv env;
    for (const NameCase& c : cases) {
        env.Set("TRESSEL_TUNER_LIBRARY", c.Value);
        char name[256];
        bool simulated = !c.Simulated;
        int length = tressel::PlatformTunerLibraryName("/opt/tressel/", name, sizeof name, &simulated);
        EXPECT_EQ(std::string(name), c.Expected) << (c.Value ? c.Value : "(unset)");
        EXPECT_EQ(length, static_cast<int>(strlen(c.Expected)));
        EXPECT_EQ(simulated, c.Simulated) << (c.Value ? c.Value : "(unset)");
    }
    char tiny[8];
    bool simulated = false;
    env.Set("TRESSEL_TUNER_LIBRARY", "dvb");
    EXPECT_LT(tressel::PlatformTunerLibraryName("/opt/tressel/", tiny, sizeof tiny, &simulated), 0) << "does not fit";
}

TEST(TunerLibraryName, AnAdapterIsAnAdapterDirectoryInDevDvb)
{
    testsupport::TempDir dir;
    EXPECT_FALSE(tressel::PlatformHasDvbAdapter(dir.File("absent").c_str()));
    EXPECT_FALSE(tressel::PlatformHasDvbAdapter(dir.Path().c_str())) << "an empty /dev/dvb";
    ASSERT_EQ(0, mkdir(dir.File("adapterX").c_str(), 0755));
    EXPECT_FALSE(tressel::PlatformHasDvbAdapter(dir.Path().c_str())) << "no number";
    ASSERT_EQ(0, mkdir(dir.File("adapter3").c_str(), 0755));
    EXPECT_TRUE(tressel::PlatformHasDvbAdapter(dir.Path().c_str()));
}

// Without a configuration named: the user's, then the system's, then the
// one beside the program, the first that exists.
TEST(DefaultConfigPath, UserThenSystemThenBesideTheProgram)
{
    testsupport::TempDir dir;
    const std::string xdg = dir.File("xdg"), home = dir.File("home"), etc = dir.File("etc");
    for (const std::string& d : {xdg, xdg + "/tressel", home, home + "/.config", home + "/.config/tressel", etc})
        ASSERT_EQ(0, mkdir(d.c_str(), 0755));
    const std::string beside = "/opt/tressel/Tressel.ini";
    ScopedEnv env;
    env.Set("TRESSEL_TEST_SYSCONFDIR", etc.c_str());
    env.Set("HOME", home.c_str());
    auto lookup = [&]() {
        char out[4096];
        EXPECT_GE(tressel::PlatformDefaultConfigPath("/opt/tressel/", "Tressel.ini", out, sizeof out), 0);
        return std::string(out);
    };
    struct Case {
        const char* Name;
        const char* Xdg; // XDG_CONFIG_HOME; nullptr: unset
        std::vector<std::string> Files;
        std::string Expected;
    } cases[] = {
        {"nothing anywhere", xdg.c_str(), {}, beside},
        {"the system's", xdg.c_str(), {etc + "/Tressel.ini"}, etc + "/Tressel.ini"},
        {"the user's before the system's", xdg.c_str(), {xdg + "/tressel/Tressel.ini", etc + "/Tressel.ini"},
         xdg + "/tressel/Tressel.ini"},
        {"XDG_CONFIG_HOME unset: ~/.config", nullptr, {home + "/.config/tressel/Tressel.ini"},
         home + "/.config/tressel/Tressel.ini"},
        {"XDG_CONFIG_HOME empty: ~/.config", "", {home + "/.config/tressel/Tressel.ini"},
         home + "/.config/tressel/Tressel.ini"},
        {"a relative XDG_CONFIG_HOME is ignored", "xdg", {home + "/.config/tressel/Tressel.ini"},
         home + "/.config/tressel/Tressel.ini"},
        {"XDG_CONFIG_HOME set: ~/.config is not looked at", xdg.c_str(), {home + "/.config/tressel/Tressel.ini"},
         beside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const std::string& f : {xdg + "/tressel/Tressel.ini", home + "/.config/tressel/Tressel.ini",
                                     etc + "/Tressel.ini"})
            remove(f.c_str());
        for (const std::string& f : c.Files)
            testsupport::WriteFile(f, "[Options]\n");
        env.Set("XDG_CONFIG_HOME", c.Xdg);
        EXPECT_EQ(c.Expected, lookup());
    }
    char tiny[8];
    EXPECT_LT(tressel::PlatformDefaultConfigPath("/opt/tressel/", "Tressel.ini", tiny, sizeof tiny), 0);
}

} // namespace

#endif
