// Serves the files of one directory over HTTP on a fixed port of 127.0.0.1,
// for benchmarks whose pages are real files (bench/render/). A SoupServer
// run by its own thread, so that it answers while the driver's thread waits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/expected.h"

namespace brelq::bench {

class FileServer {
  public:
    // `prefix` ("/render/") maps to `directory`; every other path is 404.
    // Fails with a clear text when the port is taken.
    static Expected<std::unique_ptr<FileServer>> start(uint16_t port, std::string prefix,
                                                       std::string directory);
    ~FileServer();
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    // http://127.0.0.1:PORT/PREFIX/name
    std::string url(const std::string& name) const;

    struct Impl;  // the server thread's state

  private:
    explicit FileServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace brelq::bench
