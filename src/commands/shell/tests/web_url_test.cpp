#include "commands/shell/web_url.hpp"

#include <gtest/gtest.h>

namespace tessoly {
namespace {

TEST(WebUrl, WritesWebLinksOutAsParsed) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://example.com", "https://example.com/"},
      {"HTTPS://Example.COM/Path", "https://example.com/Path"},
      {"  https://example.com/a b  ", "https://example.com/a%20b"},
      {"ht\ttp://exa\nmple.com/", "http://example.com/"},
      {"https:\\\\evil.example\\path", "https://evil.example/path"},
      {"https:example.com", "https://example.com/"},
      {"http://example.com:80/x", "http://example.com/x"},
      {"https://example.com:8443/x", "https://example.com:8443/x"},
      {"https://example.com/a/./b/../c", "https://example.com/a/c"},
      {"https://example.com/a/%2e%2E/c", "https://example.com/c"},
      {"https://example.com/q?a=1 2&b='#frag ment", "https://example.com/q?a=1%202&b=%27#frag%20ment"},
      {"https://user:pa ss@example.com/", "https://user:pa%20ss@example.com/"},
      {"https://a@b@example.com/", "https://a%40b@example.com/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://192.168.0.1./", "http://192.168.0.1/"},
      {"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/"},
      {"http://[2001:db8::0:1]/", "http://[2001:db8::1]/"},
      {"http://[::ffff:192.0.2.1]/", "http://[::ffff:c000:201]/"},
      {"https://m\u00fcnchen.de/", "https://xn--mnchen-3ya.de/"},
      {"https://ex%41mple.com/", "https://example.com/"},
      {"https://example.com/\u00e9", "https://example.com/%C3%A9"},
  };
  for (const auto& [text, url] : cases) EXPECT_EQ(parse_web_url(text), url) << text;
}

TEST(WebUrl, RefusesEverythingElse) {
  const std::string cases[] = {
      "mailto:someone@example.com", "file:///etc/passwd", "javascript:alert(1)", "notes/other.md", "/absolute/path",
      "#anchor", "", "not a url", "ftp://example.com/", "http://", "https://exa mple.com/", "https://user@/",
      "https://example.com:99999/", "https://example.com:8a/", "http://1.2.3.4.5/", "http://256.1.1.1/",
      "http://[::1/", "http://[1:2:3:4:5:6:7:8:9]/", "https://ex<ample.com/", "https://xn--a.com/",
  };
  for (const auto& text : cases) EXPECT_EQ(parse_web_url(text), std::nullopt) << text;
}

}  // namespace
}  // namespace tessoly
