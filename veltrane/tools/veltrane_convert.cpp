// Converts one PDF file and prints its Markdown on standard output; on failure the error's
// display text alone on standard error and status 1.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "veltrane/veltrane.hpp"

namespace {

constexpr int EXIT_CONVERSION_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr std::size_t READ_CHUNK_BYTES = 64 * 1024;

veltrane::PdfError io_error(int error) {
  return veltrane::PdfError::with_text(veltrane::PdfErrorKind::Io, std::strerror(error));
}

// The whole content of `path`, read with the system calls, whose failures are values: a
// folder opens like a file and fails only at the first read, which a stream turns into an
// exception. A pipe is read to its end.
veltrane::Result<std::string> read_whole_file(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return io_error(errno);
  std::string data;
  char chunk[READ_CHUNK_BYTES];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      return io_error(error);
    }
    if (got == 0) break;
    data.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: veltrane-convert FILE\n";
    return EXIT_USAGE;
  }
  const veltrane::Result<std::string> data = read_whole_file(argv[1]);
  if (!data) {
    std::cerr << data.error().display_text() << "\n";
    return EXIT_CONVERSION_FAILED;
  }
  const veltrane::Result<std::string> markdown = veltrane::pdf_to_markdown(*data);
  if (!markdown) {
    std::cerr << markdown.error().display_text() << "\n";
    return EXIT_CONVERSION_FAILED;
  }
  std::cout << *markdown;
  if (!markdown->empty()) std::cout << "\n";
  return 0;
}
