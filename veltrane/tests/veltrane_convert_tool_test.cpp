// The command-line tool, run as its own process on inputs it cannot convert. Root reads every
// file whatever its mode, so the unreadable inputs are ones no permission decides: a folder, a
// socket, and memory the process has not mapped.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace veltrane {
namespace {

namespace fs = std::filesystem;

constexpr int EXIT_CONVERSION_FAILED = 1;

struct ToolRun {
  int status = -1;  // -1 when the tool did not exit by itself (an abort, a signal)
  std::string output;
};

// Standard error goes to standard output, so that both can be checked.
ToolRun run_tool(const std::string& path) {
  const std::string command = std::string(VELTRANE_CONVERT_PATH) + " '" + path + "' 2>&1";
  ToolRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, read);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class VeltraneConvertTool : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() / ("veltrane-convert-test-" + std::to_string(getpid()));
    fs::create_directories(directory_);
  }
  void TearDown() override {
    if (socket_ >= 0) ::close(socket_);
    fs::remove_all(directory_);
  }

  // A bound Unix socket: it has a path, but opening it fails.
  std::string make_socket() {
    const std::string path = (directory_ / "socket").string();
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    return path;
  }

  fs::path directory_;
  int socket_ = -1;
};

TEST_F(VeltraneConvertTool, AnInputThatCannotBeReadIsAnErrorLikeAnyOther) {
  const struct {
    std::string name;
    std::string path;
    std::string output;
  } cases[] = {
      {"a folder", directory_.string(), "I/O error: Is a directory\n"},
      {"a missing file", (directory_ / "missing.pdf").string(), "I/O error: No such file or directory\n"},
      {"a socket", make_socket(), "I/O error: No such device or address\n"},
      // Its own memory at address 0, which no process maps: the read fails.
      {"a file whose read fails", "/proc/self/mem", "I/O error: Input/output error\n"},
  };
  for (const auto& each : cases) {
    const ToolRun run = run_tool(each.path);
    EXPECT_EQ(run.status, EXIT_CONVERSION_FAILED) << each.name << ": " << run.output;
    EXPECT_EQ(run.output, each.output) << each.name;
  }
}

// A pipe is read to its end, as `veltrane-convert <(...)` needs; what it carries is judged.
TEST_F(VeltraneConvertTool, APipeIsReadWhole) {
  const fs::path fifo = directory_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  std::thread writer([&] { std::ofstream(fifo) << "no PDF here\n"; });
  const ToolRun run = run_tool(fifo.string());
  writer.join();
  EXPECT_EQ(run.status, EXIT_CONVERSION_FAILED);
  EXPECT_TRUE(run.output.starts_with("PDF parsing error: ")) << run.output;
}

}  // namespace
}  // namespace veltrane
