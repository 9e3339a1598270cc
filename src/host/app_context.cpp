/*
 * Builds the start-up context, optionally on a dedicated thread with an 8 MiB stack, and turns any
 * failure there into a line on stderr and a process exit.
 */
#include "app_context.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>

namespace lirn_gui_lib::host {
namespace {

constexpr std::size_t k_context_stack_bytes = 8 * 1024 * 1024;
constexpr int k_context_failure_exit = 101;

struct ContextJob {
  std::optional<AppContext> context;
  bool failed = false;
};

// Thread entry point: arg is the caller's ContextJob, which stays alive because the caller joins
// before reading it.
void* build_on_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = build_app_context();
  } catch (...) {
    // Nothing may escape a thread; the starter turns this into the exit code.
    job->failed = true;
  }
  return nullptr;
}

}  // namespace

AppContext build_app_context() {
  AppContext context;
  context.config = &app_config();
  context.assets = AssetTable::from_resources(QStringLiteral(":/page"));
  context.window_icon =
      QImage(QStringLiteral(":/icons/window-icon-16.png")).convertToFormat(QImage::Format_RGBA8888);
  // A page without an entry file counts as a build failure; on the large-stack path this exception
  // becomes exit code 101.
  if (context.assets.find(QStringLiteral("/index.html")) == nullptr) {
    throw std::runtime_error("the embedded page has no index.html");
  }
  return context;
}

AppContext build_app_context_on_large_stack() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_t thread;
  const bool started = pthread_attr_init(&attr) == 0 &&
                       pthread_attr_setstacksize(&attr, k_context_stack_bytes) == 0 &&
                       pthread_create(&thread, &attr, &build_on_thread, &job) == 0;
  pthread_attr_destroy(&attr);
  // If any of the three setup calls fails, the process ends at once with EXIT_FAILURE.
  if (!started) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::exit(EXIT_FAILURE);
  }
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  // failed marks a thrown exception; an empty context is checked as well before it is moved out.
  if (job.failed || !job.context) {
    std::fputs("the generated application context failed during creation\n", stderr);
    std::exit(k_context_failure_exit);
  }
  return std::move(*job.context);
}

}  // namespace lirn_gui_lib::host
