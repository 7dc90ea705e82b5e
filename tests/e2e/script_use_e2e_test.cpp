// ZU and the modules run from a script: standard input is no terminal (here it is empty, as
// with </dev/null), so every question gets the answer that loses nothing, and the exit code
// and standard error tell the script what was not done.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/e2e/sfx_e2e_support.h"

namespace kez::sfx_e2e {
namespace {

std::vector<uint8_t> ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class ScriptUse : public SfxTest {
 protected:
  // One program as a script calls it: the words in front of the destination and patterns.
  struct Program {
    std::string name;
    std::string path;
    std::vector<std::string> lead;
    int kept_code;        // the exit code when an existing file was left as it was
    bool command_line;    // Nib takes no words at all
  };

  // ZU on MY.KEZ and every module made of it, each its own copy.
  std::vector<Program> Programs(const ArchiveImage& archive) {
    dir.Write("SETUP.EXE", ReadHost(testing::BuiltProgram("MIDGETST.EXE")));
    chmod(dir.Host("SETUP.EXE").c_str(), 0755);
    ProgramRun c = Run(testing::BuiltProgram("MIDGESFX.EXE"), {"SETUP"});
    EXPECT_EQ(c.exit_code, 0) << c.err;
    std::vector<Program> programs = {
        {"ZU", testing::BuiltProgram("ZU.EXE"), {"MY.KEZ"}, 7, true}};
    const char* letters[] = {"w", "t", "p", "d", "sSETUP.SFX"};
    const char* names[] = {"NIB", "MOTE", "SPECK", "ELFIN", "MIDGE"};
    for (int m = 0; m < 5; ++m) {
      MakeSfx(letters[m], archive);
      std::string copy = dir.Write(std::string(names[m]) + ".EXE", dir.Read("MY.EXE"));
      chmod(copy.c_str(), 0755);
      programs.push_back({names[m], copy, {"-x"}, 1, m > 0});
    }
    dir.Write("MY.KEZ", archive.span());
    return programs;
  }

  ProgramRun Script(const Program& p, const std::string& destination,
                    const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = p.lead;
    if (!destination.empty()) args.push_back(destination);
    args.insert(args.end(), more.begin(), more.end());
    // Nib extracts into the directory it runs in.
    if (!p.command_line) {
      mkdir(dir.Host(destination).c_str(), 0755);
      return testing::RunProgram(p.path, {}, dir.Host(destination));
    }
    return Run(p.path, args);
  }
};

TEST_F(ScriptUse, QuestionsGetTheAnswersThatLoseNothingAndTheExitCodeTellsTheRest) {
  std::vector<Member> members = SampleMembers();
  // The comment's question is answered Y, the folders' too: everything is extracted.
  std::vector<Program> programs = Programs(SampleArchive(members).MainComment("note").Build());
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    std::string out = "OUT_" + p.name;
    ProgramRun r = Script(p, out + "/");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    ExpectExtracted(members, out);
    // An existing file is kept: the overwrite question is answered N, and the exit code
    // says that something was not written.
    dir.Write(out + "/PLAIN.TXT", "the user's own");
    r = Script(p, out + "/");
    EXPECT_EQ(r.exit_code, p.kept_code) << r.out << r.err;
    EXPECT_NE(r.out.find("Overwrite [Y/N] N"), std::string::npos) << r.out;
    EXPECT_EQ(dir.Read(out + "/PLAIN.TXT"), Text("the user's own"));
    if (!p.command_line) continue;
    // A name that matches no member is an error, named on standard error.
    r = Script(p, out + "/", {"NOMATCH.TXT"});
    EXPECT_EQ(r.exit_code, 11) << r.out << r.err;
    EXPECT_NE(r.err.find("No member matches NOMATCH.TXT"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("NOMATCH"), std::string::npos) << r.out;
  }
}

TEST_F(ScriptUse, AGarbledMemberTestedWithoutItsPasswordFailsTheTest) {
  ArchiveBuilder b;
  b.Stored("OPEN.TXT", "open").Stored("SECRET.TXT", "hidden");
  b.Garble("word", 3);
  for (const Program& p : Programs(b.Build())) {
    if (!p.command_line) continue;
    SCOPED_TRACE(p.name);
    std::vector<std::string> args = {"-t"};
    if (p.name == "ZU") args.push_back("MY.KEZ");
    ProgramRun r = Run(p.path, args);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("SECRET.TXT Garbled"), std::string::npos) << r.out;
    EXPECT_EQ(Run(p.path, {"-t", "-gword", p.name == "ZU" ? "MY.KEZ" : "*.*"}).exit_code, 0);
  }
}

TEST_F(ScriptUse, EveryProgramAnswersHelpAndVersion) {
  std::string mote = MakeSfx("t", SampleArchive(SampleMembers()).Build());
  struct Case {
    std::string program;
    std::string usage;    // a line of its usage
    std::string version;  // its name and version
  };
  const Case cases[] = {
      {testing::BuiltProgram("KEZVIEW.EXE"), "KEZVIEW [/vX]", "KEZ View 1.60"},
      {testing::BuiltProgram("ZU.EXE"), "Exit codes:", "EXKEZ 1.1"},
      {testing::BuiltProgram("KEZ.EXE"), "Usage: KEZ.EXE command", "KEZ archiver 1.1"},
      {testing::BuiltProgram("MIDGESFX.EXE"), "Usage: MIDGESFX install.exe", "MidgeSFX 1.1"},
      {testing::BuiltProgram("WPVIEW.EXE"), "Usage: WPVIEW file", "WPVIEW 1.1"},
      {testing::BuiltProgram("DBVIEW.EXE"), "Usage: DBVIEW file.DBF", "DBVIEW 1.1"},
      {testing::BuiltProgram("PCXVIEW.EXE"), "Usage: PCXVIEW file.PCX", "PCXVIEW 1.1"},
      {testing::BuiltProgram("COMMAND.COM"), "Usage: COMMAND /C", "COMMAND 1.1"},
      {mote, "Usage: archive.exe", "EXKEZ Mote"},
  };
  for (const Case& c : cases) {
    for (const char* word : {"--help", "-h", "/?", "--version"}) {
      SCOPED_TRACE(c.program + " " + word);
      ProgramRun r = Run(c.program, {word});
      EXPECT_EQ(r.exit_code, 0) << r.err;
      bool version = std::string(word) == "--version";
      EXPECT_NE(r.out.find(version ? c.version : c.usage), std::string::npos) << r.out;
      if (version) {
        EXPECT_EQ(r.out.find(c.usage), std::string::npos) << r.out;
      }
    }
  }
  // Asking never extracts anything.
  EXPECT_FALSE(dir.Exists("PLAIN.TXT"));
}

TEST_F(ScriptUse, ACodePageTheProgramsDoNotKnowIsRefusedWithTheKnownOnes) {
  std::string mote = MakeSfx("t", SampleArchive(SampleMembers()).Build());
  for (const std::string& program :
       {testing::BuiltProgram("KEZ.EXE"), testing::BuiltProgram("ZU.EXE"),
        testing::BuiltProgram("KEZVIEW.EXE"), mote}) {
    SCOPED_TRACE(program);
    ProgramRun r = Run(program, {"-t", "MY.KEZ"}, "", {"KEZ_CODEPAGE=1252"});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.err.find("437, 850, 866"), std::string::npos) << r.err;
    // The known ones work.
    EXPECT_EQ(Run(program, {"-t", "MY.KEZ"}, "", {"KEZ_CODEPAGE=850"}).err.find("437, 850, 866"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace kez::sfx_e2e
