/*
 * Answers HTTP requests on a local port from a thread of its own. A request first passes the
 * pre-routing handler, which records it and looks for a matching script; when none matches, the
 * routes answer from the gists and token replies held in State. The handlers share State with the
 * test thread, and one mutex covers the data that changes while the server runs. Gists are stored
 * whole, as JSON documents grown from an example reply, and are cut or thinned on a copy when
 * sent.
 */
#include "support/fake_github.hpp"

#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string_view>
#include <stdexcept>

#ifndef TESSOLY_TEST_SOURCE_DIR
// Without a definition from the build, the examples are looked up below the working directory, so
// the tests then have to start at the project's root.
#define TESSOLY_TEST_SOURCE_DIR "."
#endif

namespace tessoly::testing {
namespace {

std::string lower(std::string text) {
  // The parameter is an unsigned char because tolower is undefined for negative values, which a
  // plain char can hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string rfc3339(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&time, &parts);
  // The form is always UTC, as in 1970-01-01T00:00:00Z for 0: 20 characters and the terminator,
  // which fit for four-digit years.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

void send_json(httplib::Response& response, int status, const nlohmann::json& body) {
  response.status = status;
  response.set_content(body.dump(), "application/json; charset=utf-8");
}

nlohmann::json not_found() {
  return {{"message", "Not Found"}, {"documentation_url", "https://docs.github.com/rest"}};
}

// The bytes of `body` from `offset`, at most `most` of them.
std::string generated_bytes(const GeneratedBody& body, std::size_t offset, std::size_t most) {
  // The body is treated as one long string, and each pass copies from the section that holds
  // `offset`. With head "[", piece "ab", count 3 and tail "]" the size is 8 and the pieces end at
  // 7; 4 bytes from offset 2 are gathered as "b", "ab" and "a".
  std::string out;
  const std::size_t total = body.size();
  const std::size_t pieces_end = body.head.size() + body.piece.size() * body.count;
  while (out.size() < most && offset < total) {
    const std::size_t room = most - out.size();
    std::string_view from;
    std::size_t at = 0;
    if (offset < body.head.size()) {
      from = body.head;
      at = offset;
    } else if (offset < pieces_end) {
      from = body.piece;
      // An empty piece cannot reach this modulo: `pieces_end` then equals the head's size, so no
      // offset falls into this branch.
      at = (offset - body.head.size()) % body.piece.size();
    } else {
      from = body.tail;
      at = offset - pieces_end;
    }
    const std::size_t taken = std::min(room, from.size() - at);
    out.append(from.substr(at, taken));
    offset += taken;
  }
  return out;
}

// Generated bodies go out in pieces of this size: the fake's own memory stays small whatever
// the body's size.
constexpr std::size_t kSendPieceBytes = 1 << 20;

void send_generated(httplib::Response& response, const GeneratedBody& body) {
  // The providers run after the handler has returned and its reply is gone, so they share
  // ownership of a copy.
  const auto shared = std::make_shared<GeneratedBody>(body);
  if (body.chunked) {
    // The provider is called again and again until the stream is done, and the count must survive
    // between the calls; behind a pointer, the lambda can advance it without being mutable.
    auto sent = std::make_shared<std::size_t>(0);
    response.set_chunked_content_provider("application/json", [shared, sent](size_t, httplib::DataSink& sink) {
      const std::string bytes = generated_bytes(*shared, *sent, kSendPieceBytes);
      *sent += bytes.size();
      // No bytes left means the counter has reached the body's size. Without done() the stream
      // would not be closed and the client would wait for more.
      if (bytes.empty()) {
        sink.done();
        return true;
      }
      return sink.write(bytes.data(), bytes.size());
    });
    return;
  }
  // The size goes out as Content-Length, and httplib asks again from the offset reached until that
  // many bytes are written. A body of 2.5 MiB takes three calls: 1 MiB, 1 MiB and 0.5 MiB.
  response.set_content_provider(shared->size(), "application/json",
                                [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                                  const std::string bytes =
                                      generated_bytes(*shared, offset, std::min(length, kSendPieceBytes));
                                  return sink.write(bytes.data(), bytes.size());
                                });
}

}  // namespace

// The recorder stores the names lowered, so a name asked for with capitals finds nothing. Of a
// header sent several times, one value is returned.
std::optional<std::string> RecordedRequest::header(const std::string& lower_case_name) const {
  auto found = headers.find(lower_case_name);
  if (found == headers.end()) return std::nullopt;
  return found->second;
}

nlohmann::json github_example(const std::string& name) {
  std::ifstream file(std::string(TESSOLY_TEST_SOURCE_DIR) + "/tests/fake_github/examples/" + name + ".json");
  // A missing example throws here, and a malformed one throws from the parser, so neither passes
  // for an empty reply.
  if (!file) throw std::runtime_error("missing example " + name);
  return nlohmann::json::parse(file);
}

// The mutex is not recursive. note_body takes it itself and must be called before a route locks;
// the other helpers take no lock and rely on the caller holding it.
struct FakeGitHub::State {
  mutable std::mutex mutex;
  std::string base_url;
  std::vector<RecordedRequest> requests;
  std::vector<Script> scripts;
  nlohmann::json device_code;
  std::deque<ScriptedReply> token_replies;
  std::string token;
  nlohmann::json gist_template;
  std::vector<std::string> order;  // listing order
  std::map<std::string, nlohmann::json> gists;
  // The time is simulated so that two changes within the same real second still get different,
  // rising `updated_at` values.
  std::int64_t clock = 1'790'000'000;  // seconds; every change moves it on
  int next_id = 1;

  std::string next_time() { return rfc3339(++clock); }

  // The body arrives after the request was recorded (routing comes first): it joins the record.
  void note_body(const httplib::Request& request) {
    std::lock_guard lock(mutex);
    // The search runs from the newest record back: among requests with the same method and target,
    // the latest one still without a body gets it.
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
      if (it->method == request.method && it->target == request.target && it->body.empty()) {
        it->body = request.body;
        return;
      }
    }
  }

  // The listing's view of a gist: the files without their text.
  nlohmann::json summary(const nlohmann::json& gist) const {
    // The copy is thinned, not the stored gist, whose text the single-gist and raw routes still
    // need.
    nlohmann::json item = gist;
    item.erase("history");
    item.erase("forks");
    for (auto& [name, file] : item["files"].items()) {
      file.erase("content");
      file.erase("truncated");
      file.erase("encoding");
    }
    return item;
  }

  // GitHub's shape when one file is cut short: its text cut, `truncated` set.
  nlohmann::json as_sent(const nlohmann::json& gist) const {
    nlohmann::json sent = gist;
    for (auto& [name, file] : sent["files"].items()) {
      // `_kept_bytes` is the fake's own mark, set by truncate_file, and must not reach the client.
      // With "abcdef" and a mark of 4 the reply carries "abcd" while `size` stays 6; a mark beyond
      // the text's length keeps all of it but still reports it as truncated.
      if (file.contains("_kept_bytes")) {
        file["content"] = file["content"].get<std::string>().substr(0, file["_kept_bytes"].get<std::size_t>());
        file["truncated"] = true;
        file.erase("_kept_bytes");
      }
    }
    return sent;
  }

  nlohmann::json make_gist(const std::string& id, const std::map<std::string, std::string>& files,
                           const std::string& description, bool is_public) {
    // Starting from the example keeps every member that is not overwritten below in GitHub's
    // shape.
    nlohmann::json gist = gist_template;
    gist["id"] = id;
    gist["url"] = "https://api.github.com/gists/" + id;
    gist["description"] = description;
    gist["public"] = is_public;
    // This reads the clock as it stands and the next line moves it on, so a new gist is updated
    // one second after it was created.
    gist["created_at"] = rfc3339(clock);
    gist["updated_at"] = next_time();
    // A fresh object replaces the template's files; otherwise the example's own files would show
    // up in every gist.
    nlohmann::json file_members = nlohmann::json::object();
    for (const auto& [name, content] : files) file_members[name] = file_record(id, name, content);
    gist["files"] = file_members;
    return gist;
  }

  nlohmann::json file_record(const std::string& id, const std::string& name, const std::string& content) const {
    // The template's first file supplies the members not set here, so the example needs at least
    // one file. As the record is built anew, a file replaced by PATCH also loses an earlier
    // truncation mark.
    nlohmann::json file = gist_template["files"].begin().value();
    file["filename"] = name;
    file["content"] = content;
    file["size"] = content.size();
    file["truncated"] = false;
    file["raw_url"] = base_url + "/raw/" + id + "/" + name;
    return file;
  }
};

FakeGitHub::FakeGitHub() : server_(std::make_unique<httplib::Server>()), state_(std::make_shared<State>()) {
  // The routes check against this copy, so assigning the public member after construction does not
  // change what they accept.
  state_->token = token;
  state_->gist_template = github_example("gist");
  // An interval of 0 seconds asks the client to poll without a pause, which keeps tests of the
  // sign-in short.
  state_->device_code = {{"device_code", "3584d83530557fdd1f46af8289938c8ef79f9dc5"},
                         {"user_code", "WDJB-MJHT"},
                         {"verification_uri", "https://github.com/login/device"},
                         {"expires_in", 900},
                         {"interval", 0}};
  auto state = state_;
  auto& server = *server_;
  // Headers and body go out in separate writes; without this, delayed acknowledgements hold
  // every reply on a kept-alive connection for tens of milliseconds.
  server.set_tcp_nodelay(true);

  server.set_pre_routing_handler([state](const httplib::Request& request, httplib::Response& response) {
    // Headers are kept in a multimap under lowered names, so repeated ones all stay and lookups
    // need not care how the client spelled them.
    RecordedRequest recorded{request.method, request.target, {}, {}};
    for (const auto& [name, value] : request.headers) recorded.headers.emplace(lower(name), value);
    std::optional<ScriptedReply> scripted;
    {
      std::lock_guard lock(state->mutex);
      state->requests.push_back(std::move(recorded));
      for (auto it = state->scripts.begin(); it != state->scripts.end(); ++it) {
        if (it->method == request.method && request.target.starts_with(it->prefix)) {
          // The reply is copied out before erase destroys its script, and the loop ends right
          // after because erase invalidates the iterator.
          scripted = it->reply;
          if (it->once) state->scripts.erase(it);
          break;
        }
      }
    }
    if (!scripted) return httplib::Server::HandlerResponse::Unhandled;
    // The lock is already released here, so a delayed reply holds up neither other requests nor
    // the test thread.
    std::this_thread::sleep_for(scripted->delay_before_headers);
    response.status = scripted->status;
    for (const auto& [name, value] : scripted->headers) response.set_header(name, value);
    // A generated body takes precedence over both the stall and the plain body; the delay before
    // the headers applies to all three.
    if (scripted->generated) {
      send_generated(response, *scripted->generated);
    } else if (scripted->stall_after_headers.count() > 0) {
      const std::string body = scripted->body;
      const auto stall = scripted->stall_after_headers;
      // The full length is announced at once, so the client knows more is to come during the
      // pause. "abcde" goes out as "ab", then the stall, then "cde" in a second call that starts
      // at offset 2.
      response.set_content_provider(body.size(), "application/json",
                                    [body, stall](size_t offset, size_t, httplib::DataSink& sink) {
                                      const size_t half = body.size() / 2;
                                      if (offset == 0) {
                                        sink.write(body.data(), half);
                                        std::this_thread::sleep_for(stall);
                                        return true;
                                      }
                                      sink.write(body.data() + offset, body.size() - offset);
                                      return true;
                                    });
    } else {
      response.set_content(scripted->body, "application/json; charset=utf-8");
    }
    return httplib::Server::HandlerResponse::Handled;
  });

  server.Post("/login/device/code", [state](const httplib::Request& request, httplib::Response& response) {
    state->note_body(request);
    std::lock_guard lock(state->mutex);
    send_json(response, 200, state->device_code);
  });

  server.Post("/login/oauth/access_token", [state](const httplib::Request& request, httplib::Response& response) {
    state->note_body(request);
    // This answer stands while the queue is empty, so a client can poll any number of times before
    // the test queues an outcome.
    ScriptedReply reply{200, R"({"error":"authorization_pending","error_description":"The authorization request is still pending."})"};
    {
      std::lock_guard lock(state->mutex);
      if (!state->token_replies.empty()) {
        reply = state->token_replies.front();
        state->token_replies.pop_front();
      }
    }
    // Only the status and body of a queued reply are used here; headers, delays and generated
    // bodies take effect through script().
    response.status = reply.status;
    response.set_content(reply.body, "application/json; charset=utf-8");
  });

  // Every API route checks the token as GitHub does.
  auto authorised = [state](const httplib::Request& request, httplib::Response& response) {
    // This lock ends with the call, so routes ask before they lock the mutex themselves; the other
    // order would lock it twice. On a mismatch the 401 is already written and the route just
    // returns.
    std::lock_guard lock(state->mutex);
    if (request.get_header_value("Authorization") == "Bearer " + state->token) return true;
    send_json(response, 401, {{"message", "Bad credentials"}, {"documentation_url", "https://docs.github.com/rest"}});
    return false;
  };

  server.Get("/user", [authorised](const httplib::Request& request, httplib::Response& response) {
    if (authorised(request, response)) send_json(response, 200, github_example("private-user"));
  });

  server.Get("/gists", [state, authorised](const httplib::Request& request, httplib::Response& response) {
    if (!authorised(request, response)) return;
    const int per_page = request.has_param("per_page") ? std::atoi(request.get_param_value("per_page").c_str()) : 30;
    const int page = request.has_param("page") ? std::atoi(request.get_param_value("page").c_str()) : 1;
    std::lock_guard lock(state->mutex);
    const int total = static_cast<int>(state->order.size());
    // Rounds up: 65 gists at 30 a page give (65 + 29) / 30 = 3 pages. An empty list still counts
    // as one page.
    const int last = std::max(1, (total + per_page - 1) / per_page);
    nlohmann::json items = nlohmann::json::array();
    // Page 3 of those 65 covers the indexes 60 to 64. A page past the end starts beyond the limit
    // and yields an empty array, not an error.
    for (int index = (page - 1) * per_page; index < std::min(total, page * per_page); ++index) {
      items.push_back(state->summary(state->gists.at(state->order[index])));
    }
    // GitHub's Link header; the client must not need it.
    auto link = [&](int target, const char* rel) {
      return "<" + state->base_url + "/gists?per_page=" + std::to_string(per_page) + "&page=" + std::to_string(target) +
             ">; rel=\"" + rel + "\"";
    };
    std::string links;
    // The first page of several names next and last, the final one prev and first, and one in
    // between all four; a single page gets no header.
    if (page < last) links = link(page + 1, "next") + ", " + link(last, "last");
    if (page > 1) links += (links.empty() ? "" : ", ") + link(page - 1, "prev") + ", " + link(1, "first");
    if (!links.empty()) response.set_header("Link", links);
    send_json(response, 200, items);
  });

  server.Get(R"(/gists/([^/]+))", [state, authorised](const httplib::Request& request, httplib::Response& response) {
    if (!authorised(request, response)) return;
    std::lock_guard lock(state->mutex);
    auto gist = state->gists.find(request.matches[1]);
    if (gist == state->gists.end()) return send_json(response, 404, not_found());
    // The reply goes through as_sent, so a file marked by truncate_file arrives cut while the
    // stored text stays whole.
    send_json(response, 200, state->as_sent(gist->second));
  });

  server.Patch(R"(/gists/([^/]+))", [state, authorised](const httplib::Request& request, httplib::Response& response) {
    state->note_body(request);
    if (!authorised(request, response)) return;
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    std::lock_guard lock(state->mutex);
    auto gist = state->gists.find(request.matches[1]);
    if (gist == state->gists.end()) return send_json(response, 404, not_found());
    if (body.contains("description")) gist->second["description"] = body["description"];
    // A null deletes the file, anything else replaces or adds it, and files not named stay. With
    // a.md null and b.md given text, a.md goes, b.md is rewritten and c.md is untouched.
    for (const auto& [name, file] : body["files"].items()) {
      if (file.is_null()) {
        gist->second["files"].erase(name);
      } else {
        gist->second["files"][name] = state->file_record(gist->first, name, file["content"].get<std::string>());
      }
    }
    // Only the time changes here; the gist keeps its place in the listing.
    gist->second["updated_at"] = state->next_time();
    send_json(response, 200, gist->second);
  });

  server.Delete(R"(/gists/([^/]+))", [state, authorised](const httplib::Request& request, httplib::Response& response) {
    if (!authorised(request, response)) return;
    std::lock_guard lock(state->mutex);
    if (state->gists.erase(request.matches[1]) == 0) return send_json(response, 404, not_found());
    // The id has to leave both containers: the listing looks up each id in `order` with at(),
    // which throws for one that has no gist.
    std::erase(state->order, request.matches[1]);
    response.status = 204;
  });

  server.Post("/gists", [state, authorised](const httplib::Request& request, httplib::Response& response) {
    state->note_body(request);
    if (!authorised(request, response)) return;
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    std::map<std::string, std::string> files;
    for (const auto& [name, file] : body["files"].items()) {
      const std::string content = file.value("content", "");
      // One file that is empty, all whitespace or without `content` refuses the whole request. The
      // check runs before an id is taken, so a refused request stores nothing.
      if (content.find_first_not_of(" \t\r\n") == std::string::npos) {
        // This example holds the status next to the body, unlike those that are sent as they are.
        const auto failed = github_example("validation-failed");
        return send_json(response, failed["status"], failed["body"]);
      }
      files.emplace(name, content);
    }
    std::lock_guard lock(state->mutex);
    // The ids run c0ffee1, c0ffee2 and so on; the counter never goes back, so the id of a deleted
    // gist is not handed out again.
    const std::string id = "c0ffee" + std::to_string(state->next_id++);
    auto gist = state->make_gist(id, files, body.value("description", ""), body.value("public", false));
    state->gists[id] = gist;
    state->order.push_back(id);
    send_json(response, 201, gist);
  });

  // Serves the stored text whole, even for a file that the API sends cut, and asks for no token.
  // The second group also matches slashes, so a file name may contain them.
  server.Get(R"(/raw/([^/]+)/(.+))", [state](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(state->mutex);
    auto gist = state->gists.find(request.matches[1]);
    if (gist == state->gists.end() || !gist->second["files"].contains(request.matches[2])) {
      response.status = 404;
      return;
    }
    response.set_content(gist->second["files"][request.matches[2].str()]["content"].get<std::string>(), "text/plain");
  });

  port_ = server.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the fake GitHub could not bind");
  // Set before the server's thread starts and not changed afterwards, which is why it can be read
  // without the lock.
  state_->base_url = "http://127.0.0.1:" + std::to_string(port_);
  // The listening call blocks until the server stops, hence the thread. The wait that follows lets
  // a client connect as soon as the constructor returns.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeGitHub::~FakeGitHub() {
  // Stopping comes first because it makes the listening call return; a join before it would wait
  // forever.
  server_->stop();
  thread_.join();
}

std::string FakeGitHub::base_url() const { return state_->base_url; }

void FakeGitHub::set_device_code(nlohmann::json reply) {
  std::lock_guard lock(state_->mutex);
  state_->device_code = std::move(reply);
}

void FakeGitHub::queue_token_reply(ScriptedReply reply) {
  std::lock_guard lock(state_->mutex);
  state_->token_replies.push_back(std::move(reply));
}

void FakeGitHub::queue_token_error(const std::string& error) {
  // The error travels with status 200, as GitHub's device flow does it, so a client has to read
  // the body to notice it.
  queue_token_reply({200, nlohmann::json{{"error", error}}.dump()});
}

void FakeGitHub::queue_token_success() {
  queue_token_reply({200, nlohmann::json{{"access_token", token}, {"token_type", "bearer"}, {"scope", "gist"}}.dump()});
}

nlohmann::json FakeGitHub::add_gist(const std::string& id, const std::map<std::string, std::string>& files,
                                    const std::string& description, bool is_public) {
  std::lock_guard lock(state_->mutex);
  auto gist = state_->make_gist(id, files, description, is_public);
  // Adding an id that already exists replaces the gist but keeps its place; a second entry would
  // list it twice.
  if (!state_->gists.contains(id)) state_->order.push_back(id);
  state_->gists[id] = gist;
  return gist;
}

void FakeGitHub::add_generated_gists(int count, int files_per_gist, std::size_t bytes_per_file) {
  for (int index = 0; index < count; ++index) {
    std::map<std::string, std::string> files;
    for (int file = 0; file < files_per_gist; ++file) {
      std::string content = "# Note " + std::to_string(index) + "." + std::to_string(file) + "\n";
      while (content.size() < bytes_per_file) content += "Some text of a note, line after line.\n";
      // Cuts the text to the exact size, through the heading if need be. At the default 16 bytes
      // the first file holds its 11-byte heading line and "Some ".
      content.resize(bytes_per_file);
      files.emplace("note-" + std::to_string(file) + ".md", std::move(content));
    }
    // add_gist takes the lock itself, so none is held here. The ids start at gen0 on each call, so
    // a second call replaces the earlier gists.
    add_gist("gen" + std::to_string(index), files);
  }
}

void FakeGitHub::remove_gist(const std::string& id) {
  std::lock_guard lock(state_->mutex);
  state_->gists.erase(id);
  std::erase(state_->order, id);
}

std::optional<nlohmann::json> FakeGitHub::gist(const std::string& id) const {
  std::lock_guard lock(state_->mutex);
  auto found = state_->gists.find(id);
  if (found == state_->gists.end()) return std::nullopt;
  // A copy of the stored form: whole text, with the `_kept_bytes` mark still on a truncated file.
  return found->second;
}

void FakeGitHub::touch_gist(const std::string& id, int seconds) {
  std::lock_guard lock(state_->mutex);
  // The shared clock moves, so later changes to other gists are dated after this one. next_time
  // adds a second more: from 100, a touch of 60 gives 161. An unknown id throws.
  state_->clock += seconds;
  state_->gists.at(id)["updated_at"] = state_->next_time();
}

void FakeGitHub::truncate_file(const std::string& id, const std::string& filename, std::size_t kept_bytes) {
  std::lock_guard lock(state_->mutex);
  // Leaves just a mark; cutting the stored text would lose what the raw route has to serve.
  state_->gists.at(id)["files"][filename]["_kept_bytes"] = kept_bytes;
}

std::string FakeGitHub::raw_url(const std::string& id, const std::string& filename) const {
  // Must keep the form that file_record writes into `raw_url` and that the raw route matches.
  return state_->base_url + "/raw/" + id + "/" + filename;
}

void FakeGitHub::script(const std::string& method, const std::string& target_prefix, ScriptedReply reply, bool once) {
  std::lock_guard lock(state_->mutex);
  // Scripts are tried in the order they were added and the first match wins, so "/gists/abc" has
  // to come before "/gists", which matches it too.
  state_->scripts.push_back({method, target_prefix, std::move(reply), once});
}

std::vector<RecordedRequest> FakeGitHub::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::vector<RecordedRequest> FakeGitHub::requests_to(const std::string& method, const std::string& target_prefix) const {
  std::vector<RecordedRequest> matching;
  // requests() locks and hands out a copy, so the filter runs without the lock; taking it here as
  // well would deadlock.
  for (auto& request : requests()) {
    if (request.method == method && request.target.starts_with(target_prefix)) matching.push_back(request);
  }
  return matching;
}

void FakeGitHub::clear_requests() {
  std::lock_guard lock(state_->mutex);
  // Forgets the records alone; scripts, gists and queued token replies stay in force.
  state_->requests.clear();
}

FakeGitHubEnvironment::FakeGitHubEnvironment(const FakeGitHub& fake, long timeout_ms) {
  ::setenv("TESSOLY_AUTOMATION", "1", 1);
  ::setenv("TESSOLY_GITHUB_WEB_URL", fake.base_url().c_str(), 1);
  ::setenv("TESSOLY_GITHUB_API_URL", fake.base_url().c_str(), 1);
  ::setenv("TESSOLY_GITHUB_TIMEOUT_MS", std::to_string(timeout_ms).c_str(), 1);
}

FakeGitHubEnvironment::~FakeGitHubEnvironment() {
  // The variables belong to the whole process and are removed, not set back to earlier values, so
  // two of these objects must not overlap: the first to end would take the settings from the
  // other.
  for (const char* name : {"TESSOLY_AUTOMATION", "TESSOLY_GITHUB_WEB_URL", "TESSOLY_GITHUB_API_URL",
                           "TESSOLY_GITHUB_TIMEOUT_MS"}) {
    ::unsetenv(name);
  }
}

}  // namespace tessoly::testing
