// The pure name rules: typed components, visible host names, patterns and
// the label's printed form.
#include <gtest/gtest.h>

#include <string>

#include "install/dos/names.h"

namespace orlax::dos {
namespace {

TEST(DosNames, TypedComponentsBecomeDosNamesOrAreRefused) {
  struct Case {
    const char* typed;
    const char* dos;  // nullptr: refused
  } cases[] = {
      {"orlax.cfg", "ORLAX.CFG"},
      {"ORLAX", "ORLAX"},
      {"installer.exe", "INSTALLE.EXE"},  // name cut to 8
      {"notes.text", "NOTES.TEX"},        // extension cut to 3
      {"a.", "A"},                        // an empty extension is none
      {"$x_1~{}.!#", "$X_1~{}.!#"},
      {"caf\xc3\xa9", "CAF\xc3\xa9"},  // bytes from 80h up pass as they are
      {"a.b.c", nullptr},
      {".label", nullptr},
      {"", nullptr},
      {"two words", nullptr},
      {"a*b", nullptr},
      {"a?", nullptr},
      {"a+b", nullptr},
      {"a:b", nullptr},
      {"a|b", nullptr},
      {"a\"b", nullptr},
      {"tab\there", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    DosName out;
    bool ok = MakeDosName(c.typed, out);
    ASSERT_EQ(ok, c.dos != nullptr);
    if (ok) {
      EXPECT_EQ(std::string(out.view()), c.dos);
    }
  }
}

TEST(DosNames, OnlyHostNamesThatAreAlready83AreVisible) {
  struct Case {
    const char* host;
    const char* dos;  // nullptr: not visible
  } cases[] = {
      {"readme.txt", "README.TXT"}, {"Mixed.Cas", "MIXED.CAS"}, {"ORLAX", "ORLAX"}, {"12345678.123", "12345678.123"},
      {"123456789", nullptr},  // nine characters: DOS does not cut host names
      {"name.text", nullptr},  // four-character extension
      {".label", nullptr},     // leading dot
      {"trailing.", nullptr},  // DOS has no name ending in a dot
      {"a.b.c", nullptr},      // second dot
      {"with space", nullptr},      {"plus+.txt", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    DosName out;
    bool ok = HostNameToDos(c.host, out);
    ASSERT_EQ(ok, c.dos != nullptr);
    if (ok) {
      EXPECT_EQ(std::string(out.view()), c.dos);
    }
  }
}

// Each row: pattern as typed, a DOS name, whether the search matches it.
TEST(DosNames, WildcardsMatchTheElevenCharacterForm) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.i", "A.I", true},
      {"*.i", "A.II", false},  // "?" fills nothing: "I  " is not "II "
      {"*.ii", "A.II", true},
      {"*.ii", "A.I", false},
      {"*.iii", "B.III", true},
      {"orlax.*", "ORLAX", true},  // no extension at all
      {"orlax.*", "ORLAX.CFG", true},
      {"orlax.*", "ORLAXX.CFG", false},
      {"epoch*.*", "EPOCH.DAT", true},
      {"epoch*.*", "EPOCH10.DAT", true},
      {"epoch*.*", "EPOC.DAT", false},
      {"*.*", "ANY", true},
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"*", "NOEXT", true},
      {"*", "WITH.EXT", false},  // "*" alone leaves the extension blank
      {"a?c", "ABC", true},
      {"a?c", "AC", false},                     // "?" may stand for a blank only where padding is
      {"ab?", "AB", true},                      // ... as here, at the end of the name
      {"a*x.txt", "ABCDEF.TXT", true},          // what follows "*" in its field is dropped
      {"LONGNAME1.txt", "LONGNAME.TXT", true},  // cut to 8 like a name
      {"LONGNAME1", "LONGNAME", true},          // ... the ninth not in the extension
      {"a.text", "A.TEX", true},                // the extension cut to 3
      {"*.dso", "STARS.DSO", true},
      {"*.dso", "STARS.DS", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.name);
    NameField pattern{};
    bool nothing = true;
    ASSERT_TRUE(MakePattern(c.pattern, pattern, nothing));
    EXPECT_FALSE(nothing);
    EXPECT_EQ(Matches(pattern, ToField(c.name)), c.match);
  }
}

TEST(DosNames, PatternsThatAreRefusedOrMatchNothing) {
  NameField pattern{};
  bool nothing = false;
  EXPECT_FALSE(MakePattern("a+b.*", pattern, nothing));
  EXPECT_FALSE(MakePattern("a.b.c", pattern, nothing));
  EXPECT_FALSE(MakePattern("a.*.c", pattern, nothing));  // a second dot, though after "*"
  ASSERT_TRUE(MakePattern("", pattern, nothing));
  EXPECT_TRUE(nothing);
  ASSERT_TRUE(MakePattern(".txt", pattern, nothing));
  EXPECT_TRUE(nothing);
}

TEST(DosNames, LabelsPrintAsEightThenDotThenTheRest) {
  struct Case {
    const char* stored;
    const char* printed;
  } cases[] = {
      {"1", "1"},
      {"ORLAX", "ORLAX"},
      {"ORLAXDSK", "ORLAXDSK"},
      {"ORLAXDISK1", "ORLAXDIS.K1"},
      {"DISK 1", "DISK 1"},     // a blank inside a label is kept
      {"DISK    1", "DISK.1"},  // the blanks that pad the name part go
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(std::string(LabelToDosName(c.stored).view()), c.printed);
  }
  NameField p{};
  bool nothing = false;
  ASSERT_TRUE(MakePattern("orlaxdis.k*", p, nothing));
  EXPECT_TRUE(Matches(p, LabelField("ORLAXDISK1")));
}

}  // namespace
}  // namespace orlax::dos
