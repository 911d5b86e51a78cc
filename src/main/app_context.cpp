/*
 * Assembles the record the window host starts from: the page policy, the icon's pixels and the
 * assets keyed by path. The build runs on a second thread, which writes its result into a
 * ContextJob on the waiting caller's stack. The caller joins that thread before it reads or leaves
 * the job, so the two never touch it at once.
 */
#include "main/app_context.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

namespace tessoly {
namespace {

// A quill-blue rounded square with a light page mark, drawn rather than stored.
std::vector<unsigned char> draw_icon() {
  std::vector<unsigned char> pixels(kIconSize * kIconSize * 4, 0);
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      unsigned char* pixel = &pixels[(y * kIconSize + x) * 4];
      // Cuts a 3 by 3 square off each corner (0 to 2 and 29 to 31 on both axes). Skipped pixels
      // keep the zero fill, so their alpha is 0 and they stay transparent.
      const bool corner = (x < 3 || x > 28) && (y < 3 || y > 28);
      if (corner) continue;
      const bool page = x >= 9 && x <= 22 && y >= 7 && y <= 24;
      pixel[0] = page ? 0xF5 : 0x2B;
      pixel[1] = page ? 0xF0 : 0x5C;
      pixel[2] = page ? 0xE6 : 0x8A;
      pixel[3] = 0xFF;
    }
  }
  return pixels;
}

struct ContextJob {
  const std::function<AppContext()>* build;
  std::optional<AppContext> result;
};

void* run_context_job(void* raw) {
  auto* job = static_cast<ContextJob*>(raw);
  // An exception that left a thread's start function would end the process at once, so both
  // handlers print and leave `result` empty, which the joining caller reads as failure.
  try {
    job->result = (*job->build)();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "building the application context failed: %s\n", failure.what());
  } catch (...) {
    std::fprintf(stderr, "building the application context failed\n");
  }
  return nullptr;
}

}  // namespace

const EmbeddedAsset* AppContext::find_asset(std::string_view path) const {
  auto it = assets.find(path);
  return it == assets.end() ? nullptr : &it->second;
}

std::string content_security_policy(std::string_view script_hash) {
  std::string script_src = "script-src 'self'";
  if (!script_hash.empty()) script_src += " " + std::string(script_hash);
  // connect-src: the exports read the document's own pictures to inline them.
  return "default-src 'self'; img-src 'self' asset: data: https:; " + script_src +
         "; style-src 'self' 'unsafe-inline'; font-src 'self' data:; connect-src 'self' asset:";
}

AppContext generate_context(const std::vector<EmbeddedAsset>& assets, std::string_view script_hash) {
  AppContext context;
  context.index_policy = content_security_policy(script_hash);
  context.icon_rgba = draw_icon();
  // When two assets share a path, emplace keeps the first. The key is a copy, but the stored asset
  // still holds views, so the bytes must outlive the context.
  for (const auto& asset : assets) context.assets.emplace(std::string(asset.path), asset);
  return context;
}

AppContext build_context_or_exit(const std::function<AppContext()>& build) {
  ContextJob job{&build, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread;
  const int started = pthread_create(&thread, &attributes, run_context_job, &job);
  pthread_attr_destroy(&attributes);
  if (started != 0) {
    std::fprintf(stderr, "failed to create the thread that builds the application context\n");
    std::exit(1);
  }
  pthread_join(thread, nullptr);
  if (!job.result) {
    std::fprintf(stderr, "failed to build the application context\n");
    std::exit(kContextFailureStatus);
  }
  return std::move(*job.result);
}

}  // namespace tessoly
