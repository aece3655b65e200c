// The update check's reading of the versions page, fetching it from a
// loopback server within its timeout, and the search through the fallback
// server.
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "app/update_check.h"
#include "loopback_http.h"

namespace {

// How long a test waits for a fetch that must end by itself. Far longer
// than any time limit handed to a fetch here, and far shorter than the
// limits of the fetches that must end without waiting for theirs.
constexpr std::chrono::minutes kCeiling{5};
constexpr int kHour = 3600;
// The time limit of a fetch from a server here that answers: it only bounds
// a failing case, so that a loaded machine's slow answer is not taken for none.
constexpr int kAnswerLimit = static_cast<int>(std::chrono::seconds(kCeiling).count());

// The result of `work` run on a thread of its own, once it has ended;
// nothing when it still runs after kCeiling (the thread is left behind,
// the test has failed).
template <class T>
std::optional<T> ends_by_itself(std::function<T()> work) {
  struct shared_t {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<T> result;
  };
  auto shared = std::make_shared<shared_t>();
  std::thread([shared, work] {
    T result = work();
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->result = std::move(result);
    shared->cv.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(shared->mutex);
  shared->cv.wait_for(lock, kCeiling, [&] { return shared->result.has_value(); });
  return shared->result;
}

using fetched_t = std::pair<bool, wxString>;

// fetch_web_page on its own thread; nothing when it has not ended by kCeiling.
std::optional<fetched_t> fetch_by_itself(const std::string& address, int timeout_s) {
  return ends_by_itself<fetched_t>([address, timeout_s] {
    wxString html = "stale";
    const bool ok = fetch_web_page(address, timeout_s, &html);
    return fetched_t(ok, html);
  });
}

TEST(VersionsPage, TitleDecidesWhetherAnUpdateIsOffered) {
  struct {
    const char* title;
    update_verdict verdict;
    const char* newest;
  } cases[] = {
      {"Norvelith 7.27", update_verdict::up_to_date, "7.27"},
      {"Norvelith 7.28", update_verdict::newer_available, "7.28"},
      {"Norvelith 7.30", update_verdict::newer_available, "7.30"},
      {"Norvelith 7.100", update_verdict::newer_available, "7.100"},
      {"Norvelith 8.0", update_verdict::newer_available, "8.0"},
      // An older page is not offered as an update.
      {"Norvelith 7.26", update_verdict::up_to_date, "7.26"},
      {"Norvelith 7.3", update_verdict::up_to_date, "7.3"},
      {"Norvelith", update_verdict::unknown, ""},
      {"norvelith 9.0", update_verdict::unknown, ""},
      {"Other 9.0", update_verdict::unknown, ""},
  };
  for (const auto& c : cases) {
    wxString newest;
    EXPECT_EQ(judge_versions_page(c.title, "7.27", &newest), c.verdict) << c.title;
    EXPECT_EQ(newest, wxString(c.newest)) << c.title;
  }
}

TEST(VersionsPage, TitleAndPlainText) {
  EXPECT_EQ(html_title("<html><head><TITLE> Norvelith 7.28 </TITLE></head><body>x</body></html>"),
            "Norvelith 7.28");
  EXPECT_EQ(html_title("<title>A</title><p>b</p><title>C</title>"), "A");
  EXPECT_EQ(html_title("<html><body>no title</body></html>"), "");
  EXPECT_EQ(html_plain_text("<html><body>\n <p>Original location: http://a/b.htm</p>\n</body></html>"),
            "Original location: http://a/b.htm");
}

TEST(VersionsPage, NumericVersionComparison) {
  struct {
    const char *a, *b;
    int result;
  } cases[] = {
      {"7.27", "7.27", 0},  {"7.27", "7.100", -1}, {"7.5", "7.27", -1},  {"7.30", "7.27", 1},
      {"8", "7.99", 1},     {"7.27.1", "7.27", 1}, {"7.27", "7.27.0", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.result) << c.a << " vs " << c.b;
}

TEST(VersionsPage, RedirectOnlyToWebAddressesOfTheSameServer) {
  const wxString product = "http://docs.example.test/versions.htm";
  struct {
    const char* address;
    bool allowed;
  } cases[] = {
      {"http://docs.example.test/real/versions.htm", true},
      {"https://DOCS.example.test/v.htm", true},
      {"http://docs.example.test:8080/v.htm", true},
      {"http://evil.test/versions.htm", false},
      {"http://docs.example.test.evil.test/v.htm", false},
      {"file:///etc/passwd", false},
      {"zip:/tmp/x.zip#zip:a.htm", false},
      {"ftp://docs.example.test/v.htm", false},
      {"http://docs.example.test/a b.htm", false},
      {"http://docs.example.test/v.htm\r\nX-Injected: 1", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(redirect_allowed(c.address, product), c.allowed) << c.address;
}

// ------------------------------------------------------------ fetching

TEST(Fetch, ReadsThePageFromAServer) {
  loopback_http server({{"/versions.htm", loopback_http::titled("Norvelith 7.28")},
                        {"/q?x=1", loopback_http::titled("Query")}});
  wxString html;
  ASSERT_TRUE(fetch_web_page(server.url("/versions.htm"), kAnswerLimit, &html));
  EXPECT_EQ(html_title(html), "Norvelith 7.28");
  ASSERT_TRUE(fetch_web_page(server.url("/q?x=1"), kAnswerLimit, &html));
  EXPECT_EQ(html_title(html), "Query");
  EXPECT_EQ(server.requests(), (std::vector<std::string>{"/versions.htm", "/q?x=1"}));
}

TEST(Fetch, OnlyASuccessfulAnswerWithABodyIsAPage) {
  struct {
    const char* name;
    std::string reply;
  } cases[] = {
      {"not found", loopback_http::page("<title>Norvelith 7.28</title>", "404 Not Found")},
      {"server error", loopback_http::page("<title>Norvelith 7.28</title>", "500 Internal Server Error")},
      {"moved", "HTTP/1.0 301 Moved\r\nLocation: file:///etc/passwd\r\n\r\n"},
      {"empty body", loopback_http::page("")},
      {"not http", "<title>Norvelith 7.28</title>"},
      {"no header end", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"},
      {"too large", loopback_http::page(std::string(2 << 20, 'x'))},
  };
  for (const auto& c : cases) {
    loopback_http server({{"/v.htm", c.reply}});
    wxString html = "stale";
    EXPECT_FALSE(fetch_web_page(server.url("/v.htm"), kAnswerLimit, &html)) << c.name;
    EXPECT_TRUE(html.empty()) << c.name;
  }
}

// A server that keeps the fetch waiting, silent or sending a byte now and
// then, for longer than the test waits: the fetch gets there and then
// ends by its own one-second limit, which covers the whole load and not
// each read.
TEST(Fetch, LeavesAServerThatKeepsItWaitingByItsOwnTimeLimit) {
  for (const auto mode : {loopback_http::silent, loopback_http::trickle}) {
    loopback_http server({}, mode);
    const auto fetched = fetch_by_itself(server.url("/versions.htm"), 1);
    ASSERT_TRUE(fetched) << "mode " << mode << ": the fetch still waits after " << kCeiling.count() << " minutes";
    EXPECT_FALSE(fetched->first) << "mode " << mode;
    EXPECT_TRUE(fetched->second.empty()) << "mode " << mode;
    EXPECT_EQ(server.requests(1), std::vector<std::string>{"/versions.htm"}) << "mode " << mode;
  }
}

// A refused connection ends the fetch at once, not after its limit of an
// hour.
TEST(Fetch, NoServerFailsWithoutWaitingForTheTimeLimit) {
  const auto fetched =
      fetch_by_itself("http://127.0.0.1:" + std::to_string(loopback_http::closed_port()) + "/v.htm", kHour);
  ASSERT_TRUE(fetched) << "the fetch waits for its time limit";
  EXPECT_FALSE(fetched->first);
  EXPECT_TRUE(fetched->second.empty());
}

TEST(Fetch, RefusesAddressesThatAreNotPlainWebPages) {
  for (const char* address : {"file:///etc/hostname", "https://127.0.0.1/v.htm", "not an address",
                              "http://127.0.0.1:99999/v.htm", "http:///v.htm", "http://127.0.0.1/v.htm\r\nX: 1"}) {
    wxString html;
    EXPECT_FALSE(fetch_web_page(address, 1, &html)) << address;
    EXPECT_TRUE(html.empty()) << address;
  }
}

// ------------------------------------------------------------ searching

TEST(FindVersionsPage, MainServerFirstThenTheFallbackAndItsRedirect) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(loopback_http::closed_port()) + "/versions.htm";
  loopback_http server({{"/main.htm", loopback_http::titled("Norvelith 7.30", "main")},
                        {"/real.htm", loopback_http::titled("Norvelith 7.31", "real")}});
  const std::string real = server.url("/real.htm");
  struct {
    const char* name;
    std::string main;
    std::string fallback_body;  // served as /fallback.htm
    bool found;
    const char* title;
  } cases[] = {
      {"main server", server.url("/main.htm"), "", true, "Norvelith 7.30"},
      {"redirect", closed, "<html><body>\n  Original location: " + real + "  \n</body></html>", true,
       "Norvelith 7.31"},
      {"main server answers 404", server.url("/none.htm"), "<p>Original location: " + real + "</p>", true,
       "Norvelith 7.31"},
      {"fallback without the prefix", closed, "<title>Norvelith 7.40</title>Moved to " + real, false, ""},
      {"prefix not at the start", closed, "See: Original location: " + real, false, ""},
      // Another host name, although it is the same machine.
      {"redirect to another server", closed,
       "Original location: http://localhost:" + std::to_string(server.port()) + "/real.htm", false, ""},
      {"redirect to a local file", closed, "Original location: file:///etc/hostname", false, ""},
      {"redirect to a missing page", closed, "Original location: " + server.url("/none.htm"), false, ""},
  };
  for (const auto& c : cases) {
    loopback_http fallback({{"/fallback.htm", loopback_http::page(c.fallback_body)}});
    update_sources_t sources;
    sources.main = c.main;
    // The fallback lives on its own port of the same loopback host.
    sources.fallback = fallback.url("/fallback.htm");
    sources.timeout_s = kAnswerLimit;
    wxString html = "stale";
    EXPECT_EQ(find_versions_page(sources, &html), c.found) << c.name;
    EXPECT_EQ(html_title(html), c.title) << c.name;
    if (c.found && c.main == closed) {
      EXPECT_EQ(fallback.requests().size(), 1u) << c.name;
    }
  }
  // The main server answered only for itself and the redirects it allows.
  for (const std::string& path : server.requests()) EXPECT_NE(path, "/fallback.htm");
}

TEST(FindVersionsPage, NoServerAtAllEndsWithoutWaitingForTheTimeLimits) {
  update_sources_t sources;
  sources.main = "http://127.0.0.1:" + std::to_string(loopback_http::closed_port()) + "/versions.htm";
  sources.fallback = "http://127.0.0.1:" + std::to_string(loopback_http::closed_port()) + "/versions.htm";
  sources.timeout_s = kHour;
  const auto found = ends_by_itself<fetched_t>([sources] {
    wxString html = "stale";
    const bool ok = find_versions_page(sources, &html);
    return fetched_t(ok, html);
  });
  ASSERT_TRUE(found) << "the search waits for the time limits";
  EXPECT_FALSE(found->first);
  EXPECT_TRUE(found->second.empty());
}

TEST(UpdateAddresses, AreBuildSettingsUnlessTheEnvironmentNamesOthers) {
  ::unsetenv("NV_UPDATE_URL");
  ::unsetenv("NV_UPDATE_FALLBACK_URL");
  ::unsetenv("NV_HOME_PAGE_URL");
  // What this build was configured with.
  EXPECT_EQ(update_page_address(), NV_CONFIGURED_UPDATE_URL);
  EXPECT_EQ(update_fallback_address(), NV_CONFIGURED_UPDATE_FALLBACK_URL);
  EXPECT_EQ(update_server_configured(),
            std::string(NV_CONFIGURED_UPDATE_URL).size() + std::string(NV_CONFIGURED_UPDATE_FALLBACK_URL).size() > 0);
  EXPECT_TRUE(home_page_address().StartsWith("http"));
  EXPECT_FALSE(makers_page_address().empty());
  EXPECT_GT(update_timeout_seconds(), 0);
  EXPECT_LE(update_timeout_seconds(), 10);
  // Start-up's check hands each load that limit.
  EXPECT_EQ(configured_update_sources().timeout_s, update_timeout_seconds());

  ::setenv("NV_UPDATE_URL", "http://127.0.0.1:9/v.htm", 1);
  ::setenv("NV_HOME_PAGE_URL", "http://127.0.0.1:9/", 1);
  EXPECT_EQ(update_page_address(), "http://127.0.0.1:9/v.htm");
  EXPECT_EQ(configured_update_sources().main, "http://127.0.0.1:9/v.htm");
  EXPECT_EQ(home_page_address(), "http://127.0.0.1:9/");
  EXPECT_TRUE(update_server_configured());

  // Set to nothing: no update server, whatever the build says.
  const struct {
    const char* main;
    const char* fallback;
    bool server;
  } cases[] = {
      {"", "", false},
      {"http://127.0.0.1:9/v.htm", "", true},
      {"", "http://127.0.0.1:9/f.htm", true},
  };
  for (const auto& c : cases) {
    ::setenv("NV_UPDATE_URL", c.main, 1);
    ::setenv("NV_UPDATE_FALLBACK_URL", c.fallback, 1);
    EXPECT_EQ(update_server_configured(), c.server) << c.main << " | " << c.fallback;
  }
  ::unsetenv("NV_UPDATE_URL");
  ::unsetenv("NV_UPDATE_FALLBACK_URL");
  ::unsetenv("NV_HOME_PAGE_URL");
  EXPECT_EQ(update_page_address(), NV_CONFIGURED_UPDATE_URL);
}

}  // namespace
