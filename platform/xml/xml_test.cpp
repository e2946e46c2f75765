#include "platform/xml/xml.h"

#include <gtest/gtest.h>

#include "base/codepage.h"
#include "tests/support/files.h"
#include "tests/support/test_folder.h"

namespace platform::xml {
namespace {

// An order as shops send it; {decl} is the XML declaration, the texts are UTF-8 here and are
// re-encoded per case. The invoice party comes first so that a lookup that is not scoped to the
// delivery party finds the wrong name.
std::string order(std::string_view decl) {
  return std::string(decl) +
         "<ORDER>\n"
         " <ORDER_HEADER><ORDER_INFO><ORDER_ID>A-77 &#38; B</ORDER_ID>\n"
         "  <PARTY><INVOICE_PARTY/><NAME>Rechnung GmbH</NAME></PARTY>\n"
         "  <DELIVERY_PARTY><PARTY_ID type=\"buyer\">4711</PARTY_ID>"
         "<NAME>M\xC3\xBCller &amp; S\xC3\xB6hne</NAME><NAME2><![CDATA[Gro\xC3\x9F<handel>]]></NAME2>"
         "<STREET>Hauptstra\xC3\x9F"
         "e 5</STREET><CONTACT_NAME>J\xC3\xBCrgen Fa\xC3\x9F"
         "bender &amp;#38; Co</CONTACT_NAME>"
         "<CITY>K\xC3\xB6ln</CITY></DELIVERY_PARTY>\n"
         " </ORDER_INFO></ORDER_HEADER>\n"
         " <ORDER_ITEM_LIST>\n"
         "  <ORDER_ITEM><SUPPLIER_AID> AB-1 </SUPPLIER_AID><QUANTITY>2</QUANTITY></ORDER_ITEM>\n"
         "  <ORDER_ITEM><SUPPLIER_AID>CD-2</SUPPLIER_AID><PRICE_AMOUNT>9.50</PRICE_AMOUNT></ORDER_ITEM>\n"
         "  <ORDER_ITEM><SUPPLIER_AID>EF-3</SUPPLIER_AID></ORDER_ITEM>\n"
         " </ORDER_ITEM_LIST>\n"
         "</ORDER>\n";
}

TEST(XmlDocument, TheSameOrderInEveryEncodingGivesTheSameCodePage850Texts) {
  const std::string utf8 = order("");
  const std::string latin = base::utf8ToCp1252(utf8);
  ASSERT_FALSE(base::isUtf8(latin));  // the umlauts really are single bytes in the Western forms
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + utf8},
      {"UTF-8 undeclared", utf8},
      {"UTF-8 with byte order mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n" + utf8},
      {"ISO-8859-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + latin},
      {"iso-8859-1 in single quotes", "<?xml version='1.0' encoding = 'iso-8859-1' ?>\n" + latin},
      {"windows-1252 declared", "<?xml version=\"1.0\" encoding=\"windows-1252\" standalone=\"yes\"?>\n" + latin},
      {"Western bytes undeclared", "<?xml version=\"1.0\"?>\n" + latin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    std::optional<Document> doc = Document::parse(c.bytes, &error);
    ASSERT_TRUE(doc) << error;
    Element party = doc->root().first("DELIVERY_PARTY");
    EXPECT_EQ(toCp850(party.first("NAME").text()), "M\x81ller & S\x94hne");
    EXPECT_EQ(toCp850(party.first("NAME2").text()), "Gro\xE1<handel>");
    EXPECT_EQ(toCp850(party.first("STREET").text()),
              "Hauptstra\xE1"
              "e 5");
    EXPECT_EQ(toCp850(party.first("CITY").text()), "K\x94ln");
    // A reference decoded by the parser and one that the shop escaped twice both end as "&".
    EXPECT_EQ(toCp850(doc->root().first("ORDER_INFO").first("ORDER_ID").text()), "A-77 & B");
    EXPECT_EQ(toCp850(party.first("CONTACT_NAME").text()),
              "J\x81rgen Fa\xE1"
              "bender & Co");
  }
}

TEST(XmlDocument, LookupsFollowDocumentOrderAndAttributeFilters) {
  std::optional<Document> doc = Document::parse(order(""));
  ASSERT_TRUE(doc);
  Element root = doc->root();
  // The first NAME of the document is the invoice party's; scoped below DELIVERY_PARTY it is the other.
  EXPECT_EQ(root.first("NAME").text(), "Rechnung GmbH");
  EXPECT_EQ(root.first("DELIVERY_PARTY").first("PARTY_ID").text(), "4711");
  EXPECT_EQ(root.first("PARTY_ID").attribute("type"), "buyer");
  EXPECT_EQ(root.first("PARTY_ID").attribute("missing"), std::nullopt);

  std::vector<Element> items = root.all("ORDER_ITEM");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].first("SUPPLIER_AID").text(), " AB-1 ");  // as it stands; callers trim
  EXPECT_EQ(items[0].first("QUANTITY").text(), "2");
  // Lookups inside an item stay inside it: the second item has no QUANTITY of its own.
  EXPECT_FALSE(items[1].first("QUANTITY"));
  EXPECT_EQ(items[1].first("QUANTITY").text(), "");
  EXPECT_EQ(items[1].first("PRICE_AMOUNT").text(), "9.50");
  EXPECT_EQ(items[2].first("SUPPLIER_AID").text(), "EF-3");
  // Names are exact, as XML compares them.
  EXPECT_FALSE(root.first("order_item"));
  // A missing element answers every question with nothing.
  Element none = root.first("NOTHING");
  EXPECT_FALSE(none);
  EXPECT_FALSE(none.first("NAME"));
  EXPECT_TRUE(none.all("NAME").empty());
  EXPECT_EQ(none.attribute("x"), std::nullopt);

  // Capture files: only Field elements with a Name attribute are index fields.
  std::optional<Document> capture = Document::parse(
      "<Document><Barcode/><Fields><Field>no name</Field><Field Name=\"Textfeld2\">zwei</Field>"
      "<Field Name=\"TEXTFELD\">eins</Field><Field Name=\"OCR\"></Field></Fields>"
      "<Barcode Value=\"0100001234\"/></Document>");
  ASSERT_TRUE(capture);
  std::vector<Element> fields = capture->root().all("Field", "Name");
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].attribute("Name"), "Textfeld2");
  EXPECT_EQ(fields[1].text(), "eins");
  EXPECT_EQ(fields[2].text(), "");
  EXPECT_EQ(capture->root().first("Field").text(), "no name");
  // The first Barcode has no Value; the first one that carries it is the later one.
  EXPECT_EQ(capture->root().first("Barcode").attribute("Value"), std::nullopt);
  EXPECT_EQ(capture->root().first("Barcode", "Value").attribute("Value"), "0100001234");
}

TEST(XmlDocument, RefusesWhatItCannotReadAndSaysWhy) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"not well-formed", "<ORDER><NAME>x</ORDER>", "at byte"},
      {"cut off", "<ORDER><NAME>x</NAME>", "at byte"},
      {"unknown encoding", "<?xml version=\"1.0\" encoding=\"EBCDIC-CP-US\"?><a/>", "ebcdic-cp-us"},
      {"empty", "", "at byte"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(Document::parse(c.bytes, &error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
  // A DOCTYPE with entities is no way to reach files or blow up memory: entities are not expanded.
  std::optional<Document> doc =
      Document::parse("<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\"><!ENTITY y \"yyyyyyyy\">]><a>&x;&y;</a>");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->root().first("a").text().find("root:"), std::string::npos);
}

TEST(XmlDocument, LoadsFilesAndUtf16WithItsByteOrderMark) {
  tests::support::TestFolder folder;
  const std::string path = folder.write(
      "order.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + base::utf8ToCp1252("<a><b>K\xC3\xB6ln</b></a>"));
  std::optional<Document> doc = Document::load(path);
  ASSERT_TRUE(doc);
  EXPECT_EQ(toCp850(doc->root().first("b").text()), "K\x94ln");

  std::string error;
  EXPECT_FALSE(Document::load(folder.path() + "/missing.xml", &error));
  EXPECT_NE(error.find("missing.xml"), std::string::npos);

  std::string utf16 = "\xFF\xFE";
  for (char16_t c : std::u16string(u"<a><b>K\u00F6ln</b></a>")) {
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  std::optional<Document> wide = Document::parse(utf16);
  ASSERT_TRUE(wide);
  EXPECT_EQ(toCp850(wide->root().first("b").text()), "K\x94ln");
}

}  // namespace
}  // namespace platform::xml
