/*
 * Checks the path of a page request from its name and JSON arguments, through the command table,
 * to the one reply it gets. ProbeTable fills a table with small recording commands, and dispatch
 * sends a request through invoke_handler, then runs the posted work so that a task's answer
 * arrives too. A name without a command is reported by the return value and gets no reply, while
 * bad arguments do get one, an error. The last test holds the list of command names itself to its
 * size and to where each command runs.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <thread>

#include "support/test_app.hpp"

namespace tessoly {
namespace {

using testing::TestApp;

// A table whose commands record what they were given, so dispatch is tested apart from
// what the real commands do.
struct ProbeTable {
  // The handlers are stored in this table and capture this, so a copied or moved ProbeTable would
  // leave them pointing at the old object.
  CommandTable table;
  int runs = 0;
  std::vector<std::string> seen;

  ProbeTable() {
    table.add("read_file", [this](App&, const Args& args) -> AppResult<nlohmann::ordered_json> {
      auto path = args.text("filePath");
      if (!path) return fail(path.error());
      // Counted after the arguments have been read, so a run count of 0 proves that a refused
      // request stopped before the command's own work.
      ++runs;
      return nlohmann::ordered_json{{"content", *path}, {"warning", nullptr}};
    });
    table.add("write_file", [this](App&, const Args& args) -> AppResult<nlohmann::ordered_json> {
      auto path = args.text("filePath");
      if (!path) return fail(path.error());
      auto content = args.text("content");
      if (!content) return fail(content.error());
      ++runs;
      return nullptr;
    });
    table.add("move_file", [this](App&, const Args& args) -> AppResult<nlohmann::ordered_json> {
      auto source = args.text("sourcePath");
      if (!source) return fail(source.error());
      auto destination = args.text("destinationDir");
      if (!destination) return fail(destination.error());
      auto overwrite = args.flag("overwrite");
      if (!overwrite) return fail(overwrite.error());
      ++runs;
      return *destination;
    });
    table.add("search_folder", [this](App&, const Args& args) -> AppResult<nlohmann::ordered_json> {
      auto paths = args.text_list("filePaths");
      if (!paths) return fail(paths.error());
      ++runs;
      return nlohmann::json::array();
    });
    table.add("get_current_folder", [this](App&, const Args&) -> AppResult<nlohmann::ordered_json> {
      // Counts as a run although it then fails: the error comes from the command, not from its
      // arguments.
      ++runs;
      return fail(AppError::no_folder_open());
    });
    table.add("gist_list", [this](App&, const Args&) -> AppResult<nlohmann::ordered_json> {
      seen.push_back("task ran");
      return nlohmann::json::array({"g1"});
    });
  }
};

struct Outcome {
  bool handled;
  std::optional<Reply> reply;
};

Outcome dispatch(TestApp& app, const CommandTable& table, const std::string& name, nlohmann::json args) {
  Outcome outcome{false, std::nullopt};
  // The callback writes into a local by reference, so posted answers must run before this function
  // returns; run_posted on the next line sees to that. A reply left empty afterwards therefore
  // means that none was sent, not that one is still waiting.
  outcome.handled = invoke_handler(app.app, table, Request{name, std::move(args), [&](Reply r) { outcome.reply = r; }});
  app.host.run_posted();
  return outcome;
}

TEST(InvokeHandler, MatchesNamesExactly) {
  TestApp app;
  ProbeTable probe;
  // Wrong case, a trailing space, one letter too few and one too many must all miss. The arguments
  // are valid for read_file, so only the name can be the cause.
  for (std::string name : {"READ_FILE", "Read_File", "read_file ", "read_fil", "read_files", "", "unknown"}) {
    auto outcome = dispatch(app, probe.table, name, {{"filePath", "/x.md"}});
    EXPECT_FALSE(outcome.handled) << name;
    EXPECT_FALSE(outcome.reply) << name;
  }
  EXPECT_EQ(probe.runs, 0);
  EXPECT_TRUE(dispatch(app, probe.table, "read_file", {{"filePath", "/x.md"}}).handled);
}

TEST(InvokeHandler, RejectsBadArgumentsBeforeTheCommandRuns) {
  TestApp app;
  ProbeTable probe;
  struct Case {
    std::string command;
    nlohmann::json args;
    std::string key_named;
  };
  // Nothing is converted: the text "false" and the number 0 are both refused as the overwrite
  // flag, and one number in a list of paths spoils the whole list. Where several keys are missing,
  // as for write_file with an empty object, the first one the command reads is named. Arguments
  // that are an array count as having no filePath.
  const std::vector<Case> cases = {
      {"read_file", nlohmann::json::object(), "filePath"},
      {"read_file", {{"filePath", nullptr}}, "filePath"},
      {"read_file", {{"filePath", 7}}, "filePath"},
      {"read_file", {{"filePath", nlohmann::json::array({"a"})}}, "filePath"},
      {"write_file", nlohmann::json::object(), "filePath"},
      {"move_file", {{"sourcePath", "/a"}, {"destinationDir", "/b"}, {"overwrite", "false"}}, "overwrite"},
      {"move_file", {{"sourcePath", "/a"}, {"destinationDir", "/b"}, {"overwrite", 0}}, "overwrite"},
      {"search_folder", {{"filePaths", nlohmann::json::array({"a", 1})}, {"query", "x"}}, "filePaths"},
      {"search_folder", {{"filePaths", "a"}, {"query", "x"}}, "filePaths"},
      {"read_file", nlohmann::json::array(), "filePath"},
  };
  for (const auto& c : cases) {
    auto outcome = dispatch(app, probe.table, c.command, c.args);
    ASSERT_TRUE(outcome.reply) << c.args;
    EXPECT_FALSE(outcome.reply->ok) << c.args;
    auto text = nlohmann::json::parse(outcome.reply->json);
    ASSERT_TRUE(text.is_string());
    EXPECT_NE(text.get<std::string>().find(c.key_named), std::string::npos) << text;
    EXPECT_NE(text.get<std::string>().find(c.command), std::string::npos) << text;
  }
  EXPECT_EQ(probe.runs, 0);
}

TEST(InvokeHandler, ExtraKeysChangeNothing) {
  TestApp app;
  ProbeTable probe;
  auto outcome = dispatch(app, probe.table, "read_file", {{"filePath", "/x.md"}, {"other", 1}});
  ASSERT_TRUE(outcome.reply);
  EXPECT_TRUE(outcome.reply->ok);
  EXPECT_EQ(outcome.reply->json, R"({"content":"/x.md","warning":null})");
}

TEST(InvokeHandler, ErrorReplyIsOneJsonString) {
  TestApp app;
  ProbeTable probe;
  auto outcome = dispatch(app, probe.table, "get_current_folder", nlohmann::json::object());
  ASSERT_TRUE(outcome.reply);
  EXPECT_FALSE(outcome.reply->ok);
  EXPECT_EQ(outcome.reply->json, "\"No folder is currently open\"");
}

TEST(InvokeHandler, TaskCommandsAnswerOnTheMainThreadAfterDispatchReturns) {
  TestApp app;
  ProbeTable probe;
  std::optional<Reply> reply;
  // Calls invoke_handler directly, since dispatch would run the posted answer before the test
  // could see that it was still outstanding.
  bool handled = invoke_handler(app.app, probe.table,
                                Request{"gist_list", nlohmann::json::object(), [&](Reply r) { reply = r; }});
  EXPECT_TRUE(handled);
  EXPECT_EQ(probe.seen.size(), 1u);
  EXPECT_FALSE(reply) << "a task answers through the main loop, not inside the dispatch";
  app.host.run_posted();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->json, R"(["g1"])");
}

TEST(InvokeHandler, InvalidUtf8InAnAnswerBecomesReplacementCharacters) {
  TestApp app;
  CommandTable table;
  table.add("get_current_folder", [](App&, const Args&) -> AppResult<nlohmann::ordered_json> {
    return std::string("/home/\xff" "x");
  });
  auto outcome = dispatch(app, table, "get_current_folder", nlohmann::json::object());
  ASSERT_TRUE(outcome.reply);
  EXPECT_TRUE(outcome.reply->ok);
  // The single byte FF is not valid UTF-8 and becomes U+FFFD, the three bytes EF BF BD; the text
  // around it stays and the reply is still a success.
  EXPECT_EQ(outcome.reply->json, "\"/home/\xEF\xBF\xBDx\"");
}

TEST(CommandTable, KnowsExactlyTheCommandNames) {
  EXPECT_EQ(kCommandNames.size(), 41u);
  int tasks = 0;
  for (const auto& entry : kCommandNames) {
    // Holds in one direction: a command that runs off the main thread must have a gist_ name, but
    // a gist_ command on the main thread would not fail here.
    if (entry.runs != Runs::Main) {
      ++tasks;
      EXPECT_TRUE(entry.name.starts_with("gist_")) << entry.name;
    }
  }
  EXPECT_EQ(tasks, 10);
  auto sign_in = std::find_if(kCommandNames.begin(), kCommandNames.end(),
                              [](const CommandName& entry) { return entry.name == "gist_sign_in"; });
  EXPECT_EQ(sign_in->runs, Runs::Thread) << "a sign-in waits for the user and must hold no pool worker";
  CommandTable table;
  // The table accepts listed names only, which is why the probes above borrow the names of real
  // commands.
  EXPECT_THROW(table.add("no_such_command", {}), std::logic_error);
}

}  // namespace
}  // namespace tessoly
