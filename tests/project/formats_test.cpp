// The file formats under the project: the sectioned format's bytes and the XML
// writer's whole-file replacement.
#include <gtest/gtest.h>

#include "host/shell/sectioned_file.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/variant.h"
#include "platform/xml/atomic_file.h"
#include "platform/xml/xml_document.h"
#include "platform/xml/xml_writer.h"
#include "support/test_env.h"

namespace {

using kx::host::ParseSectionedFile;

// Exercises the format and path code with well-formed, malformed and generated input. Sectioned
// files are built as a tree of entries, formatted to bytes and parsed back, and input that can't
// be parsed must give no result and a non-empty error. The XML writer is judged by the file on
// disk after Close and by loading that file into a document. The random tests use a fixed seed, so
// a failing round comes back on the next run.
TEST(SectionedFile, RoundTripsNamesAndValuesWithEscapes) {
  kx::host::SectionedFile f;
  f.formatIndex = 7;
  kx::host::SectionEntry s;
  s.kind = kx::host::SectionEntry::Section;
  s.name = "a\tb\\c";
  kx::host::SectionEntry t;
  // The kind is not set on this entry, so the default kind has to be the one that carries text.
  t.name = "x";
  // The format is line based and puts a tab between name and value, so line breaks, tabs and
  // backslashes have to be escaped to survive the round trip.
  t.text = "line\nnext\r\tend";
  kx::host::SectionEntry n;
  n.kind = kx::host::SectionEntry::Number;
  n.name = "n";
  n.number = -5;
  // The braces copy the entries, so t and n must be complete before this line, and s before it
  // goes into the file.
  s.entries = {t, n};
  f.entries = {s};
  auto bytes = kx::host::FormatSectionedFile(f);
  auto back = ParseSectionedFile(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->formatIndex, 7u);
  ASSERT_EQ(back->entries.size(), 1u);
  EXPECT_EQ(back->entries[0].name, s.name);
  EXPECT_EQ(back->entries[0].entries[0].text, t.text);
  EXPECT_EQ(back->entries[0].entries[1].number, -5);
}

TEST(SectionedFile, MalformedInputIsRefused) {
  // Each string breaks one rule: no header, a format index that is no number, a header without its
  // line break, a section left open, a close without a section, text without a value, a number
  // that is not numeric, an unknown escape, an unknown line mark, a blank line, and XML in place
  // of the header.
  const char* bad[] = {"",
                       "KXSECTIONED 1 x\n",
                       "KXSECTIONED 1 0",
                       "KXSECTIONED 1 0\n[open\n",
                       "KXSECTIONED 1 0\n]\n",
                       "KXSECTIONED 1 0\n=novalue\n",
                       "KXSECTIONED 1 0\n#n\tabc\n",
                       "KXSECTIONED 1 0\n=a\tb\\q\n",
                       "KXSECTIONED 1 0\n?\n",
                       "KXSECTIONED 1 0\n\n",
                       "<?xml version=\"1.0\"?>\n"};
  for (const char* b : bad) {
    std::string error;
    EXPECT_FALSE(ParseSectionedFile(b, &error)) << b;
    EXPECT_FALSE(error.empty());
  }
  // The smallest valid file is the header line alone. It differs from the third refused string
  // only by the line break, so that break is required.
  EXPECT_TRUE(ParseSectionedFile("KXSECTIONED 1 0\n"));
}

TEST(XmlWriter, ReplacesTheFileWholeOrNotAtAll) {
  auto dir = kxtest::MakeTempDir("xml");
  auto file = dir / "p.xml";
  kxtest::WriteFile(file, "old");
  kx::com::ComPtr<IKxXmlWriter> w;
  ASSERT_EQ(kx::xml::CreateXmlWriter(KX_IID_PPV_ARGS(w.Put())), S_OK);
  std::u16string name = file.u16string();
  ASSERT_EQ(w->Open(name.c_str()), S_OK);
  w->StartElement(u"a");
  w->Attribute(u"x", u"1 & <2>");
  // An element left open: the old file stays.
  EXPECT_TRUE(FAILED(w->Close()));
  EXPECT_EQ(kxtest::ReadFile(file), "old");

  // The same writer is opened again after the failed Close, so a failure must not leave it stuck
  // with the unfinished element.
  ASSERT_EQ(w->Open(name.c_str()), S_OK);
  w->StartElement(u"a");
  w->LastAttribute(u"x", u"1 & <2>");
  w->EndElement();
  ASSERT_EQ(w->Close(), S_OK);

  kx::com::ComPtr<IXMLDOMDocument2> doc;
  ASSERT_EQ(kx::xml::CreateXmlDocument(KX_IID_PPV_ARGS(doc.Put())), S_OK);
  VARIANT_BOOL ok = VARIANT_FALSE;
  // Loading the result proves the escaping: a bare ampersand or less-than sign in the attribute
  // would make the document ill-formed.
  ASSERT_EQ(doc->load(kx::com::Variant(std::u16string_view(name)), &ok), S_OK);
  ASSERT_EQ(ok, VARIANT_TRUE);
  kx::com::ComPtr<IXMLDOMNodeList> list;
  BSTR q = kx::com::AllocBstr(u"a");
  ASSERT_EQ(doc->selectNodes(q, list.Put()), S_OK);
  // The query string is an input argument, so it still belongs to the caller after selectNodes.
  SysFreeString(q);
  LONG n = 0;
  list->get_length(&n);
  EXPECT_EQ(n, 1);

  // The function reports by text, and a missing parent folder must give a non-empty one.
  EXPECT_FALSE(kx::xml::ReplaceFileAtomically(dir / "missing" / "f", "x").empty());
}

}  // namespace

namespace {

// Damaged sectioned files parse or are refused; reading never runs past the bytes.
TEST(SectionedFile, DamagedBytesAreParsedOrRefusedSafely) {
  kx::host::SectionedFile f;
  kx::host::SectionEntry files;
  files.kind = kx::host::SectionEntry::Section;
  files.name = "Files";
  for (int i = 0; i < 5; ++i) {
    kx::host::SectionEntry file;
    file.kind = kx::host::SectionEntry::Section;
    file.name = "dir\\file" + std::to_string(i) + ".py";
    kx::host::SectionEntry rel;
    rel.name = "ProjRelPath";
    rel.text = "T";
    file.entries.push_back(rel);
    files.entries.push_back(file);
  }
  f.entries.push_back(files);
  const std::string good = kx::host::FormatSectionedFile(f);
  std::uint32_t seed = 7;
  // A linear congruential generator whose unsigned arithmetic wraps at 32 bits. The low 8 bits are
  // dropped because they repeat after short periods, which leaves a value of 24 bits.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
  int refused = 0;
  for (int round = 0; round < 500; ++round) {
    std::string bad = good;
    // Odd rounds cut the file to a length from 0 to one less than the original. Even rounds
    // overwrite one byte, which may leave the file valid, for example when it changes a letter
    // inside a name.
    if (round % 2) bad.resize(next() % bad.size());
    else bad[next() % bad.size()] = static_cast<char>(next() & 0xFF);
    std::string error;
    auto parsed = kx::host::ParseSectionedFile(bad, &error);
    if (!parsed) {
      ++refused;
      EXPECT_FALSE(error.empty());
    }
  }
  // Not every round has to be refused, but if none were, the damage would not be reaching the
  // parser's checks.
  EXPECT_GT(refused, 0);
}

}  // namespace

#include "common/paths.h"

namespace {

// Path rules on arbitrary text, in both styles: they never read past their input and
// normalising only ever removes or decodes characters.
TEST(ProjectPaths, ArbitraryTextIsHandledSafely) {
  // The characters are chosen so that chance builds meaningful pieces: separators of both styles,
  // dot segments, a drive such as a:, and percent escapes such as %25.
  const std::u16string alphabet = u"/\\.:%25aZ file~ \t";
  std::uint32_t seed = 99;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
  for (int round = 0; round < 2000; ++round) {
    std::u16string s;
    std::size_t n = next() % 24;
    // Every fifth round starts with the file scheme, which random picks would seldom spell. The
    // text is then at most 5 + 23 = 28 characters long.
    if (round % 5 == 0) s = u"file:";
    for (std::size_t i = 0; i < n; ++i) s += alphabet[next() % alphabet.size()];
    for (auto style : {kx::PathStyle::Windows, kx::PathStyle::Posix}) {
      std::u16string norm = kx::NormalizePath(s, style);
      EXPECT_LE(norm.size(), s.size());
      std::u16string folder = style == kx::PathStyle::Windows ? u"C:\\Work\\proj\\" : u"/work/proj/";
      std::u16string stored = kx::StoredItemPath(folder, s, style);
      // The result is not compared with anything; the call only has to get through whatever
      // StoredItemPath made of the text.
      kx::ResolveStoredItemPath(folder, stored, true, style);
    }
  }
}

}  // namespace
