/*
 * Checks that dialogs asked for on any thread are shown on the main one, which here is the thread
 * running the test. A call from another thread posts the dialog to the host and blocks until it is
 * answered or the stop token fires. The test thread must therefore keep running posted work while
 * it waits; blocking in get() at once would leave both sides waiting for each other.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "main/main_thread_dialogs.hpp"
#include "support/test_app.hpp"

namespace tessoly {
namespace {

using namespace std::chrono_literals;
using testing::FakeDialogs;
using testing::RecordingHost;

// Remembers the thread each dialog was shown on.
class ThreadNotingDialogs final : public platform::Dialogs {
 public:
  std::optional<std::string> pick_folder() override { return note("folder"); }
  std::optional<std::string> pick_open_file(const platform::FileFilter& filter) override {
    return note("open:" + filter.name);
  }
  std::optional<std::string> pick_save_file(const platform::FileFilter& filter, const std::string& name) override {
    return note("save:" + filter.name + ":" + name);
  }
  std::vector<std::thread::id> shown_on;

 private:
  std::optional<std::string> note(std::string answer) {
    // Takes no lock, because the dialogs are expected to run on the test's thread alone, which the
    // first test asserts.
    shown_on.push_back(std::this_thread::get_id());
    return answer;
  }
};

// Runs what was posted to the main thread until `asked` is answered.
template <class T>
T answer_on_this_thread(RecordingHost& host, std::future<T>& asked) {
  while (asked.wait_for(1ms) != std::future_status::ready) host.run_posted();
  return asked.get();
}

TEST(MainThreadDialogs, AreShownOnTheMainThreadWhoeverAsks) {
  RecordingHost host;
  ThreadNotingDialogs shown;
  std::stop_source stop;
  MainThreadDialogs dialogs(shown, host, stop.get_token());
  const platform::FileFilter word{"Word Document", {"docx"}};

  EXPECT_EQ(dialogs.pick_open_file(word), "open:Word Document") << "on the main thread: shown at once";
  auto from_pool = std::async(std::launch::async, [&] {
    // A braced list is evaluated left to right, so the dialogs are asked for in the order in which
    // the answers are compared.
    return std::vector{dialogs.pick_folder(), dialogs.pick_open_file(word), dialogs.pick_save_file(word, "a.docx")};
  });
  EXPECT_EQ(answer_on_this_thread(host, from_pool),
            (std::vector<std::optional<std::string>>{"folder", "open:Word Document", "save:Word Document:a.docx"}));
  // Four entries: one from the direct call and three from the other thread.
  EXPECT_EQ(shown.shown_on, std::vector<std::thread::id>(4, std::this_thread::get_id()));
}

TEST(MainThreadDialogs, AWaitEndsAsACancelWhenTheTasksStop) {
  RecordingHost host;
  FakeDialogs shown;
  shown.next_answer = "/never/shown";
  std::stop_source stop;
  MainThreadDialogs dialogs(shown, host, stop.get_token());
  auto from_pool = std::async(std::launch::async, [&] { return dialogs.pick_folder(); });
  EXPECT_EQ(from_pool.wait_for(50ms), std::future_status::timeout) << "waits for the main thread";
  stop.request_stop();  // the window closed: the main loop will not run the dialog
  EXPECT_EQ(from_pool.get(), std::nullopt);
  host.run_posted();  // a dialog posted too late answers no one, and harms nothing
  // The late dialog was still shown once, yet its answer "/never/shown" reached nobody, as the
  // caller already had its empty result.
  EXPECT_EQ(shown.asked, std::vector<std::string>{"folder"});
}

}  // namespace
}  // namespace tessoly
