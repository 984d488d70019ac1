/*
 * Tests template parsing and rendering together with the shared page head. The tests parse small
 * in-memory templates into a TemplateSet, fill values directly or through SetPageHead, and compare
 * the rendered HTML in full. That covers escaping, partial expansion, stylesheet order and the
 * marking of the current link. Failures must come back as error results that name the template.
 */
#include "kestrand/web/template_set.h"

#include <gtest/gtest.h>

#include <string>

#include "kestrand/web/page_head.h"

namespace web {
namespace {

TEST(TemplateSet, ReportsParseAndRenderFailuresAsValues) {
  // The good template comes first, so this also shows that one bad file fails the whole set.
  const TemplateFile broken[] = {
      {"ok.tmpl.html", "<p>{{x}}</p>"},
      {"bad.tmpl.html", "{{#Fields}} never closed"},
  };
  const Result<TemplateSet> parsed = TemplateSet::Parse(broken);
  ASSERT_FALSE(parsed.ok());
  EXPECT_NE(parsed.error().find("bad.tmpl.html"), std::string::npos) << parsed.error();

  // The second file's unclosed tag would fail the parse if its name did not exclude it.
  const TemplateFile other_files[] = {
      {"ok.tmpl.html", "<p>{{x}}</p>"},
      {"notes.txt", "{{#not a template"},  // not "*.tmpl.html": skipped
  };
  const Result<TemplateSet> set = TemplateSet::Parse(other_files);
  ASSERT_TRUE(set.ok()) << set.error();
  kainjow::mustache::data values;
  // Markup is escaped; a NUL, which HTML text cannot carry, shows as U+FFFD.
  values.set("x", std::string("a<b\0c&\0", 7));
  const Result<std::string> page = set.value().Render("ok.tmpl.html", values);
  ASSERT_TRUE(page.ok());
  // The text is escaped in pieces around each NUL: "a<b", U+FFFD, "c&", U+FFFD. The literal is
  // split because "c" is a hex digit and would extend the escape before it.
  EXPECT_EQ(page.value(),
            "<p>a&lt;b\xEF\xBF\xBD"
            "c&amp;\xEF\xBF\xBD</p>");
  const Result<std::string> missing = set.value().Render("index.tmpl.html", values);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("index.tmpl.html"), std::string::npos);
}

// The head every page of ours writes, up to the navigation bar's links.
std::string HeadBefore(const std::string& title, const std::string& extra_links) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>" +
         title +
         "</title>\n"
         "<link rel=\"stylesheet\" href=\"/static/bootstrap.min.css\">\n"
         "<link rel=\"stylesheet\" href=\"/static/site.css\">\n" +
         extra_links + "</head>\n<body>\n<nav class=\"site-nav\" aria-label=\"Pages\"><ul>";
}

// The order matters: the bar must list the links as given, and the expected markup below is
// indexed the same way.
const NavLink kBar[] = {{"/", "Home"}, {"/live/", "Live"}, {"/matches/", "Matches"},
                        {"/metrics", "Metrics"}};

TEST(PageHead, RendersTheHeadEveryPageHadWithItsTitleAndStylesheets) {
  const TemplateFile page[] = {
      {"page.tmpl.html", "{{> page_head}}\n<h1>{{Heading}}</h1>\n"}};
  // No partials are passed, so page_head comes from the default ones.
  const Result<TemplateSet> set = TemplateSet::Parse(page);
  ASSERT_TRUE(set.ok()) << set.error();
  const struct {
    const char* name;
    std::string title;
    std::initializer_list<std::string_view> stylesheets;
    std::string head;
  } cases[] = {
      {"no extra stylesheet", "kestrand", {}, HeadBefore("kestrand", "")},
      {"one",
       "Fields, live",
       {"/static/live.css"},
       HeadBefore("Fields, live", "<link rel=\"stylesheet\" href=\"/static/live.css\">\n")},
      {"two, in order",
       "x",
       {"/static/b.css", "/static/a.css"},
       HeadBefore("x",
                  "<link rel=\"stylesheet\" href=\"/static/b.css\">\n"
                  "<link rel=\"stylesheet\" href=\"/static/a.css\">\n")},
      {"title escaped", "<b>&", {}, HeadBefore("&lt;b&gt;&amp;", "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kainjow::mustache::data values;
    // No nav is given, so the expected list closes right after it opens.
    SetPageHead(values, {.title = c.title, .path = "/", .stylesheets = c.stylesheets});
    values.set("Heading", std::string("h"));
    const Result<std::string> html = set.value().Render("page.tmpl.html", values);
    ASSERT_TRUE(html.ok()) << html.error();
    // The line end after the nav belongs to the partial's own text; the one after the tag is taken
    // out with the tag.
    EXPECT_EQ(html.value(), c.head + "</ul></nav>\n<h1>h</h1>\n");
  }
}

// The page's own link is marked: the same path, or the deepest folder link
// that holds it; "/" only for itself.
TEST(PageHead, TheBarListsEveryLinkAndMarksThePagesOwn) {
  const TemplateFile page[] = {{"page.tmpl.html", "{{> page_head}}\n"}};
  const Result<TemplateSet> set = TemplateSet::Parse(page, {std::begin(kBar), std::end(kBar)});
  ASSERT_TRUE(set.ok()) << set.error();
  const std::string links[] = {
      "<li><a href=\"/\">Home</a></li>", "<li><a href=\"/live/\">Live</a></li>",
      "<li><a href=\"/matches/\">Matches</a></li>", "<li><a href=\"/metrics\">Metrics</a></li>"};
  // "/livex" does not start with "/live/", and "/metrics" has no final "/", so it does not hold
  // "/metrics/x". "/teams/x" is under "/" alone, which marks only itself.
  const struct {
    const char* path;
    int marked;  // index into links, or -1
  } cases[] = {
      {"/", 0},         {"/live/", 1},    {"/matches/", 2}, {"/matches/1-2-3", 2},
      {"/metrics", 3},  {"/teams/x", -1}, {"/livex", -1},   {"/metrics/x", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    kainjow::mustache::data values;
    // The links are read back from the set, so this also checks that Parse keeps them.
    SetPageHead(values, {.title = "t", .path = c.path, .nav = set.value().nav()});
    const Result<std::string> html = set.value().Render("page.tmpl.html", values);
    ASSERT_TRUE(html.ok()) << html.error();
    std::string bar;
    for (int i = 0; i < 4; ++i) {
      std::string link = links[i];
      // The search starts at 4 to pass the ">" of "<li>" at index 3, so the attribute lands at the
      // end of the "<a" tag.
      if (i == c.marked) link.insert(link.find('>', 4), " aria-current=\"page\"");
      bar += link;
    }
    EXPECT_EQ(html.value(), HeadBefore("t", "") + bar + "</ul></nav>\n");
  }
}

TEST(PageHead, PartialsAreInsertedWhereTheyStandAndUnknownOnesFailTheParse) {
  // The partial ends in a line end, which makes it visible whether the tag's own line end was
  // dropped.
  const TemplateFile partials[] = {{"bit.tmpl.html", "[{{x}}]\n"}};
  const TemplateFile pages[] = {
      {"alone.tmpl.html", "a\n{{> bit}}\nb\n"},
      {"inline.tmpl.html", "a {{>bit}} b"},
      {"twice.tmpl.html", "{{> bit }}\n{{> bit}}\n"},
  };
  // The third argument replaces the default partials, so only "bit" is known here.
  const Result<TemplateSet> set = TemplateSet::Parse(pages, {}, partials);
  ASSERT_TRUE(set.ok()) << set.error();
  kainjow::mustache::data values;
  values.set("x", std::string("<"));
  EXPECT_EQ(set.value().Render("alone.tmpl.html", values).value(), "a\n[&lt;]\nb\n");
  // This tag does not start its line, so nothing around it is removed and the partial's line end
  // stays in the middle of the text.
  EXPECT_EQ(set.value().Render("inline.tmpl.html", values).value(), "a [&lt;]\n b");
  EXPECT_EQ(set.value().Render("twice.tmpl.html", values).value(), "[&lt;]\n[&lt;]\n");

  const TemplateFile unknown[] = {{"page.tmpl.html", "{{> page_heading}}\n"}};
  // The name is looked up while parsing, so a misspelt partial shows up before any page is
  // rendered.
  const Result<TemplateSet> failed = TemplateSet::Parse(unknown);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "parse page.tmpl.html: no partial named \"page_heading\"");
}

TEST(PageHead, IsTheOneSharedPartial) {
  // Asserted first, because the lines below index the first element.
  ASSERT_EQ(SharedPartials().size(), 1u);
  EXPECT_EQ(SharedPartials()[0].name, "page_head.tmpl.html");
  EXPECT_TRUE(SharedPartials()[0].data.starts_with("<!DOCTYPE html>\n"));
}

}  // namespace
}  // namespace web
