// The real binary on the shipped example under limits that stop threads from starting: a process limit (as
// an unprivileged user, dropping to nobody when the suite runs as root, since the limit does not bind root)
// and an address-space limit. The run goes on with the threads that started: exit 0, one warning line on
// standard output, and the output file, logs and every other line exactly those of a run on one thread.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/capture.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace tavro {
namespace {

using test::ReadFile;
using test::RunResult;
using test::TempDir;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers reserve terabytes of address space at start and start threads of their own.
constexpr bool kSanitizer = true;
#else
constexpr bool kSanitizer = false;
#endif

constexpr uid_t kNobody = 65534;

struct Limit {
  int resource;       // RLIMIT_NPROC or RLIMIT_AS
  rlim_t value;       // processes, or bytes
  bool unprivileged;  // run as nobody when the suite runs as root
};

// Runs the filter in `dir` with OMP_NUM_THREADS = `threads`, under `limit` when given.
RunResult RunFilter(const std::filesystem::path& dir, int threads, const Limit* limit) {
  const std::string program = test::FilterBinary().string();
  const std::string outFile = (dir / ".run.stdout").string();
  const std::string errFile = (dir / ".run.stderr").string();
  // Everything the child needs is made before the fork: a forked child of a threaded process may only make
  // async-signal-safe calls until it execs.
  std::vector<std::string> variables{"OMP_NUM_THREADS=" + std::to_string(threads)};
  for (char** v = environ; *v != nullptr; ++v)
    if (std::strncmp(*v, "OMP_NUM_THREADS=", 16) != 0) variables.emplace_back(*v);
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const bool drop = limit != nullptr && limit->unprivileged && geteuid() == 0;

  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(120);
    if (chdir(dir.c_str()) != 0) _exit(121);
    if (drop && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(122);
    if (limit != nullptr) {
      const rlimit value{limit->value, limit->value};
      if (setrlimit(limit->resource, &value) != 0) _exit(123);
    }
    execve(program.c_str(), argv, envp.data());
    _exit(124);
  }
  RunResult result;
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFile(outFile);
  result.err = ReadFile(errFile);
  std::filesystem::remove(outFile);
  std::filesystem::remove(errFile);
  return result;
}

// A directory with the shipped example in it, open to the unprivileged user.
void PrepareExample(const TempDir& dir) {
  const std::filesystem::path examples = std::filesystem::path(TAVRO_SOURCE_DIR) / "examples";
  std::filesystem::copy_file(examples / "aegean_etopo5.dat", dir / "aegean_etopo5.dat");
  std::filesystem::copy_file(examples / "Filter.dat", dir / "Filter.dat");
  chmod(dir.path().c_str(), 0777);
  chmod((dir / "aegean_etopo5.dat").c_str(), 0644);
  chmod((dir / "Filter.dat").c_str(), 0644);
}

// What a run leaves that must not depend on the threads: its output, its logs, its console.
struct Outcome {
  RunResult run;
  std::string output;
  std::string messages;
  std::string keywords;
};

Outcome RunExample(int threads, const Limit* limit) {
  const TempDir dir(false);
  PrepareExample(dir);
  Outcome o;
  o.run = RunFilter(dir.path(), threads, limit);
  o.output = ReadFile(dir / "aegean_etopo5_filtered.dat");
  o.messages = ReadFile(dir / "Error_and_Messages_1.log");
  o.keywords = ReadFile(dir / "UsedKeyWords_1.dat");
  return o;
}

TEST(ThreadLimits, ARunGoesOnWithTheThreadsThatStarted) {
  if (kSanitizer) GTEST_SKIP() << "a sanitizer's own threads and address space do not fit these limits";
  const Outcome reference = RunExample(1, nullptr);
  ASSERT_EQ(reference.run.exitCode, 0) << reference.run.err;
  ASSERT_FALSE(reference.output.empty());

  struct Case {
    const char* name;
    Limit limit;
    const char* warning;  // pattern of the one added line
  };
  const Case cases[] = {
      // One process for the user, the filter itself: no thread can start at all.
      {"ulimit -u 1",
       {RLIMIT_NPROC, 1, true},
       "^ Warning: only 1 of 15 threads could be started \\(Resource temporarily unavailable\\); the run "
       "goes "
       "on with 1$"},
      // The shipped example with 100 000 KiB of address space: some threads fit beside its data.
      {"ulimit -v 100000",
       {RLIMIT_AS, rlim_t{100000} * 1024, false},
       "^ Warning: only ([1-9]|1[0-4]) of 15 threads fit beside the data under the address-space limit; the "
       "run goes on with ([1-9]|1[0-4])$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome limited = RunExample(15, &c.limit);
    EXPECT_EQ(limited.run.exitCode, 0);
    EXPECT_EQ(limited.run.err, "");
    // The console of the one-thread run, with the warning line somewhere in it.
    std::string console;
    std::string warning;
    std::size_t at = 0;
    while (at < limited.run.out.size()) {
      const std::size_t end = limited.run.out.find('\n', at);
      const std::string line = limited.run.out.substr(at, end - at);
      if (line.rfind(" Warning:", 0) == 0) {
        EXPECT_EQ(warning, "") << "a second warning: " << line;
        warning = line;
      } else {
        console += line + "\n";
      }
      at = end == std::string::npos ? limited.run.out.size() : end + 1;
    }
    EXPECT_TRUE(test::MatchesRegex(warning, c.warning)) << warning;
    EXPECT_EQ(console, reference.run.out);
    EXPECT_TRUE(limited.output == reference.output) << "the output file differs";
    EXPECT_EQ(limited.messages, reference.messages);
    EXPECT_EQ(limited.keywords, reference.keywords);
  }
}

}  // namespace
}  // namespace tavro
