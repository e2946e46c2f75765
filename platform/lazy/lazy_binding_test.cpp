// Calls through the generated stubs of real libraries: every kind of argument and result reaches the
// library on the first call (which passes through the binding) as on later ones, threads that make
// their first calls at once all get the right answers, and a missing library or function ends the
// program naming it. Each test calls functions no other test here calls, so that its calls are first.
#include <cairo.h>
#include <curl/curl.h>
#include <curl/mprintf.h>
#include <dlfcn.h>
#include <ft2build.h>
#include <glib.h>
#include <mysql.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/lazy/lazy.h"

namespace {

// The object that holds a function's code.
std::string objectOf(const void* code) {
  Dl_info info{};
  if (::dladdr(code, &info) == 0 || info.dli_fname == nullptr) return "";
  return info.dli_fname;
}

TEST(LazyBinding, TheProgramCallsStubsOfItsOwnNotTheLibraries) {
  const std::string program = objectOf(reinterpret_cast<const void*>(&objectOf));
  ASSERT_FALSE(program.empty());
  for (const void* stub : {reinterpret_cast<const void*>(&cairo_create), reinterpret_cast<const void*>(&curl_version),
                           reinterpret_cast<const void*>(&FT_Init_FreeType), reinterpret_cast<const void*>(&g_free),
                           reinterpret_cast<const void*>(&mysql_init)}) {
    EXPECT_EQ(objectOf(stub), program);
  }
}

TEST(LazyBinding, IntegersPointersDoublesAndStackArgumentsReachTheLibraryOnTheFirstCall) {
  // Six doubles after a pointer, kept across the opening of the library (which uses the vector
  // registers itself).
  cairo_matrix_t m;
  cairo_matrix_init(&m, 1.5, -2.0, 3.25, 4.0, -5.5, 6.75);
  EXPECT_EQ(m.xx, 1.5);
  EXPECT_EQ(m.yx, -2.0);
  EXPECT_EQ(m.xy, 3.25);
  EXPECT_EQ(m.yy, 4.0);
  EXPECT_EQ(m.x0, -5.5);
  EXPECT_EQ(m.y0, 6.75);

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 17, 9);
  ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(surface), 17);
  EXPECT_EQ(cairo_image_surface_get_height(surface), 9);
  cairo_t* cr = cairo_create(surface);

  // Four doubles in, four doubles back through pointers.
  cairo_set_source_rgba(cr, 0.25, 0.5, 0.75, 0.125);
  double r = 0, g = 0, b = 0, a = 0;
  EXPECT_EQ(cairo_pattern_get_rgba(cairo_get_source(cr), &r, &g, &b, &a), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(r, 0.25);
  EXPECT_EQ(g, 0.5);
  EXPECT_EQ(b, 0.75);
  EXPECT_EQ(a, 0.125);

  // A double result.
  cairo_set_line_width(cr, 2.5);
  EXPECT_EQ(cairo_get_line_width(cr), 2.5);

  // A pointer and five doubles in; then seven arguments, the last one on the stack.
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0.0, 0.0, 10.0, 0.0);
  cairo_pattern_add_color_stop_rgba(gradient, 0.0, 1.0, 0.0, 0.0, 1.0);
  cairo_pattern_add_color_stop_rgba(gradient, 0.625, 0.125, 0.25, 0.375, 0.5);
  double offset = 0;
  EXPECT_EQ(cairo_pattern_get_color_stop_rgba(gradient, 1, &offset, &r, &g, &b, &a), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(offset, 0.625);
  EXPECT_EQ(r, 0.125);
  EXPECT_EQ(g, 0.25);
  EXPECT_EQ(b, 0.375);
  EXPECT_EQ(a, 0.5);
  int stops = 0;
  EXPECT_EQ(cairo_pattern_get_color_stop_count(gradient, &stops), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(stops, 2);

  cairo_pattern_destroy(gradient);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

TEST(LazyBinding, VariadicCallsKeepTheirArgumentsAndVectorRegisterCount) {
  // Doubles in a variadic call travel in xmm registers counted in al; this call opens the library.
  char text[64];
  EXPECT_EQ(curl_msnprintf(text, sizeof text, "%d|%s|%.3f|%ld|%.1f", 42, "abc", 2.5, -7L, 1e3), 22);
  EXPECT_STREQ(text, "42|abc|2.500|-7|1000.0");

  // curl_version() answers a string of the library's own.
  EXPECT_EQ(std::string(curl_version()).rfind("libcurl/", 0), 0u) << curl_version();
  gchar* formatted = g_strdup_printf("%s=%.2f;%u;%.4e", "x", -0.5, 4000000000u, 12345.678);
  EXPECT_STREQ(formatted, "x=-0.50;4000000000;1.2346e+04");
  g_free(formatted);

  // Options set and read back through the variadic option calls.
  CURL* easy = curl_easy_init();
  ASSERT_NE(easy, nullptr);
  int marker = 0;
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_PRIVATE, static_cast<void*>(&marker)), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 1234L), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_URL, "ftp://127.0.0.1:1/x"), CURLE_OK);
  void* back = nullptr;
  EXPECT_EQ(curl_easy_getinfo(easy, CURLINFO_PRIVATE, &back), CURLE_OK);
  EXPECT_EQ(back, &marker);
  EXPECT_EQ(curl_easy_setopt(easy, static_cast<CURLoption>(999999), 1L), CURLE_UNKNOWN_OPTION);
  curl_easy_cleanup(easy);
}

TEST(LazyBinding, ThreadsMakingTheirFirstCallsAtOnceAllGetTheRightResults) {
  // Libraries (FreeType, MariaDB) and functions no other test here opens or calls.
  constexpr int kThreads = 16;
  std::latch start(kThreads);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      FT_Library library = nullptr;
      if (FT_Init_FreeType(&library) != 0 || library == nullptr) {
        ++wrong;
      } else {
        FT_Int major = 0, minor = 0, patch = 0;
        FT_Library_Version(library, &major, &minor, &patch);
        if (major != FREETYPE_MAJOR || minor != FREETYPE_MINOR) ++wrong;
        if (FT_Done_FreeType(library) != 0) ++wrong;
      }
      if (mysql_get_client_version() / 10000 < 3) ++wrong;  // Connector/C 3.x
      cairo_matrix_t m;
      cairo_matrix_init_scale(&m, 2.0 + t, -0.5);
      double dx = 1.5, dy = 4.0;
      cairo_matrix_transform_distance(&m, &dx, &dy);
      if (dx != 1.5 * (2.0 + t) || dy != -2.0) ++wrong;
      char text[G_ASCII_DTOSTR_BUF_SIZE];
      if (std::string(g_ascii_formatd(text, sizeof text, "%.2f", t + 0.25)) != std::to_string(t) + ".25") ++wrong;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(LazyBindingDeathTest, AMissingLibraryOrFunctionEndsTheProgramNamingIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* soname;
    const char* function;
    const char* message;  // regular expression of the line on stderr
  } const cases[] = {
      {"libkorvan-missing.so.7", "missing_open",
       "cannot load libkorvan-missing\\.so\\.7 \\(function missing_open\\): "
       ".*libkorvan-missing\\.so\\.7"},
      {"libcurl.so.4", "curl_no_such_function",
       "cannot find in libcurl\\.so\\.4 \\(function curl_no_such_function\\): "
       ".*curl_no_such_function"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.soname);
    const std::string strings = std::string("unused") + '\0' + c.function;
    const std::uint32_t offsets[] = {0, 7};
    void* slots[] = {nullptr, nullptr};
    platform::lazy::Library library{c.soname, strings.c_str(), offsets, slots, nullptr};
    EXPECT_DEATH(korvan_lazy_bind(&library, 1), c.message);
  }
}

}  // namespace
