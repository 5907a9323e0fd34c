// The streaming worksheet rewrite, its element writers, the dimension update and the start-tag
// reading they rely on, over small worksheet texts.

#include "core/xlsx/worksheet_rewrite.h"

#include <gtest/gtest.h>

#include "core/xlsx/worksheet_element_writers.h"
#include "core/xlsx/xlsx_cell_values.h"
#include "core/xlsx/xml_start_tag.h"

namespace mirel::xlsx {
namespace {

constexpr char kHead[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                         "\n<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";

std::string sheet(const std::string& body) { return kHead + body + "</worksheet>"; }

PlannedCell planned(const std::string& address, XlsxEditValue value) {
  const auto position = parse_cell_reference(address);
  return PlannedCell{std::move(value), *position};
}

WorksheetEditPlan plan_of(std::vector<std::pair<std::string, XlsxEditValue>> cells,
                          std::optional<std::vector<CellRange>> merges = std::nullopt) {
  WorksheetEditPlan plan;
  plan.sheet_name = "Data";
  for (auto& [address, value] : cells) {
    PlannedCell cell = planned(address, std::move(value));
    plan.cells.emplace(std::make_pair(cell.position.row, cell.position.column), cell);
  }
  plan.merges = std::move(merges);
  return plan;
}

XlsxEditValue number(double value) { return XlsxEditValue{value}; }
XlsxEditValue text(std::string value) { return XlsxEditValue{XlsxEditValue::Text{std::move(value)}}; }

std::string rewrite(const std::string& xml, const WorksheetEditPlan& plan) {
  auto result = rewrite_worksheet_xml(xml, plan);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
  return result.ok() ? *result : std::string();
}

std::string rewrite_error(const std::string& xml, const WorksheetEditPlan& plan) {
  auto result = rewrite_worksheet_xml(xml, plan);
  return result.ok() ? "no error" : result.error().message;
}

TEST(WorksheetRewrite, NewRowsGoBetweenExistingRowsAndBeforeTheEnd) {
  const std::string xml = sheet(R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row><row r="5"/>)"
                                R"(<row r="12"><c r="A12"><v>12</v></c></row></sheetData>)");
  const std::string out = rewrite(xml, plan_of({{"A2", number(2)}, {"B10", number(10)}, {"A20", number(20)}}));
  EXPECT_EQ(out, sheet(R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row>)"
                       R"(<row r="2"><c r="A2"><v>2</v></c></row><row r="5"/>)"
                       R"(<row r="10"><c r="B10"><v>10</v></c></row><row r="12"><c r="A12"><v>12</v></c></row>)"
                       R"(<row r="20"><c r="A20"><v>20</v></c></row></sheetData>)"));
}

TEST(WorksheetRewrite, CellsWeaveIntoAnExistingRowAndAReplacedCellKeepsItsStyle) {
  const std::string xml = sheet(R"(<sheetData><row r="3" spans="1:4"><c r="A3"><v>1</v></c>)"
                                R"(<c r="D3" s="5" t="s"><v>0</v></c></row></sheetData>)");
  const std::string out = rewrite(xml, plan_of({{"B3", text("b")}, {"D3", number(4)}, {"F3", XlsxEditValue{true}}}));
  EXPECT_EQ(out, sheet(R"(<sheetData><row r="3" spans="1:4"><c r="A3"><v>1</v></c>)"
                       R"(<c r="B3" t="inlineStr"><is><t>b</t></is></c><c r="D3" s="5"><v>4</v></c>)"
                       R"(<c r="F3" t="b"><v>1</v></c></row></sheetData>)"));
}

TEST(WorksheetRewrite, ReplacedCellsDropTheirOldContentAndKeepTheirPlace) {
  const std::string xml = sheet(R"(<sheetData><row r="1"><c r="A1" s="2"><f t="shared" ref="A1:A3" si="0">B1</f><v>3</v></c>)"
                                R"(<c r="B1" s="3" t="inlineStr"><is><t>x</t></is></c><c r="C1" s="1"/></row></sheetData>)");
  const std::string out = rewrite(
      xml, plan_of({{"A1", XlsxEditValue{XlsxEditValue::Formula{"B1&\"<\""}}}, {"B1", XlsxEditValue{XlsxEditValue::Empty{}}},
                    {"C1", XlsxEditValue{false}}}));
  EXPECT_EQ(out, sheet(R"(<sheetData><row r="1"><c r="A1" s="2"><f>B1&amp;"&lt;"</f></c>)"
                       R"(<c r="B1" s="3"></c><c r="C1" s="1" t="b"><v>0</v></c></row></sheetData>)"));
}

TEST(WorksheetRewrite, TheBlockOfAReplacedSharedFormulaMasterKeepsItsFormulas) {
  const std::string xml = sheet(R"(<sheetData><row r="1"><c r="A1"><f t="shared" ref="A1:A4" si="0">B1*2</f><v>2</v></c></row>)"
                                R"(<row r="2"><c r="A2"><f t="shared" si="0"/><v>4</v></c></row>)"
                                R"(<row r="3"><c r="A3"><f t="shared" si="0"></f><v>6</v></c></row>)"
                                R"(<row r="4"><c r="A4"><f t="shared" si="1"/><v>8</v></c></row></sheetData>)");
  EXPECT_EQ(rewrite(xml, plan_of({{"A1", number(5)}})),
            sheet(R"(<sheetData><row r="1"><c r="A1"><v>5</v></c></row>)"
                  R"(<row r="2"><c r="A2"><f>B2*2</f><v>4</v></c></row>)"
                  R"(<row r="3"><c r="A3"><f>B3*2</f><v>6</v></c></row>)"
                  R"(<row r="4"><c r="A4"><f t="shared" si="1"/><v>8</v></c></row></sheetData>)"));
}

TEST(WorksheetRewrite, SelfClosingSheetDataAndRowsOpenForPlannedCells) {
  EXPECT_EQ(rewrite(sheet("<sheetData/>"), plan_of({{"B2", number(1)}})),
            sheet(R"(<sheetData><row r="2"><c r="B2"><v>1</v></c></row></sheetData>)"));
  const std::string rows = sheet(R"(<sheetData><row r="4" ht="30" customHeight="1"/><row r="6" ht="9"/></sheetData>)");
  EXPECT_EQ(rewrite(rows, plan_of({{"A4", number(4)}})),
            sheet(R"(<sheetData><row r="4" ht="30" customHeight="1"><c r="A4"><v>4</v></c></row>)"
                  R"(<row r="6" ht="9"/></sheetData>)"));
}

TEST(WorksheetRewrite, PrefixedSheetsGetPrefixedElements) {
  const std::string xml = R"(<x:worksheet xmlns:x="urn:main"><x:dimension ref="A1:B2"/><x:sheetData>)"
                          R"(<x:row r="1"><x:c r="A1" s="1"><x:v>1</x:v></x:c></x:row></x:sheetData>)"
                          R"(<x:mergeCells count="1"><x:mergeCell ref="A2:B2"/></x:mergeCells></x:worksheet>)";
  const std::string out = rewrite(xml, plan_of({{"A1", number(2)}, {"C1", number(3)}, {"A3", number(4)}},
                                               std::vector<CellRange>{{3, 0, 3, 1}}));
  EXPECT_EQ(out, R"(<x:worksheet xmlns:x="urn:main"><x:dimension ref="A1:C4"/><x:sheetData>)"
                 R"(<x:row r="1"><x:c r="A1" s="1"><x:v>2</x:v></x:c><x:c r="C1"><x:v>3</x:v></x:c></x:row>)"
                 R"(<x:row r="3"><x:c r="A3"><x:v>4</x:v></x:c></x:row></x:sheetData>)"
                 R"(<x:mergeCells count="1"><x:mergeCell ref="A4:B4"/></x:mergeCells></x:worksheet>)");
}

TEST(WorksheetRewrite, MergeListsAreKeptReplacedRemovedOrInsertedAtTheirPlace) {
  const std::string with_merges =
      sheet(R"(<sheetData/><mergeCells count="1"><mergeCell ref="A1:B1"/></mergeCells><pageMargins left="1"/>)");
  EXPECT_EQ(rewrite(with_merges, plan_of({})), with_merges);
  EXPECT_EQ(rewrite(with_merges, plan_of({}, std::vector<CellRange>{})), sheet(R"(<sheetData/><pageMargins left="1"/>)"));
  const std::vector<CellRange> three = {{0, 0, 0, 1}, {1, 0, 1, 1}, {2, 0, 3, 2}};
  const std::string list = R"(<mergeCells count="3"><mergeCell ref="A1:B1"/><mergeCell ref="A2:B2"/>)"
                           R"(<mergeCell ref="A3:C4"/></mergeCells>)";
  EXPECT_EQ(rewrite(with_merges, plan_of({}, three)), sheet("<sheetData/>" + list + R"(<pageMargins left="1"/>)"));
  EXPECT_EQ(rewrite(sheet(R"(<sheetData/><pageMargins left="1"/><drawing/>)"), plan_of({}, three)),
            sheet("<sheetData/>" + list + R"(<pageMargins left="1"/><drawing/>)"));
  EXPECT_EQ(rewrite(sheet("<sheetData/>"), plan_of({}, three)), sheet("<sheetData/>" + list));
  // A name of the insertion list deeper in the sheet (a cell's extLst) is not a place for merges.
  EXPECT_EQ(rewrite(sheet(R"(<sheetData><row r="1"><c r="A1"><extLst/></c></row></sheetData>)"), plan_of({}, three)),
            sheet(R"(<sheetData><row r="1"><c r="A1"><extLst/></c></row></sheetData>)" + list));
}

TEST(WorksheetRewrite, UntouchedBytesSurviveExactly) {
  const std::string xml =
      "<?xml version='1.0'?>\n<!-- made by hand --><worksheet xmlns='urn:main' xmlns:mc='urn:mc'>"
      "<?keep this?><sheetPr  codeName = 'S'/><sheetData><row r='1' ><c r='A1' t='s'><v>0</v></c ></row >"
      "<row r='2'><c r='A2'><v>&#49;</v></c></row></sheetData><mc:AlternateContent><mc:Choice/></mc:AlternateContent>"
      "<conditionalFormatting sqref='A1'><cfRule type='x' priority='1'/></conditionalFormatting></worksheet>";
  const std::string out = rewrite(xml, plan_of({{"A2", text(" padded")}}));
  std::string expected = xml;
  expected.replace(expected.find("<c r='A2'><v>&#49;</v></c>"), std::string("<c r='A2'><v>&#49;</v></c>").size(),
                   R"(<c r="A2" t="inlineStr"><is><t xml:space="preserve"> padded</t></is></c>)");
  EXPECT_EQ(out, expected);
}

TEST(WorksheetRewrite, CellsWithoutAnAddressAreCopiedAndGetNoValue) {
  const std::string xml = sheet(R"(<sheetData><row r="1"><c><v>1</v></c></row></sheetData>)");
  EXPECT_EQ(rewrite(xml, plan_of({{"A1", number(2)}})),
            sheet(R"(<sheetData><row r="1"><c><v>1</v></c><c r="A1"><v>2</v></c></row></sheetData>)"));
}

TEST(WorksheetRewrite, RefusesSheetsWithoutSheetDataOrMergePlaceAndBrokenXml) {
  EXPECT_EQ(rewrite_error(sheet("<cols/>"), plan_of({{"A1", number(1)}})),
            "XLSX worksheet XML does not contain a writable sheetData element");
  EXPECT_EQ(rewrite_error("<worksheet><sheetData/></worksheet", plan_of({})).rfind("Unable to parse XLSX worksheet XML: ", 0), 0u);
  EXPECT_EQ(rewrite_error(sheet(R"(<sheetData><row r="1"><c r="A1"><v>1</row></sheetData>)"), plan_of({{"A1", number(2)}}))
                .rfind("Unable to parse XLSX cell XML: ", 0),
            0u);
  EXPECT_EQ(rewrite_error("<!DOCTYPE w [<!ENTITY a 'aaaa'>]><worksheet><sheetData/></worksheet>", plan_of({})),
            "Unable to parse XLSX worksheet XML: XML entity declarations are not allowed");
}

TEST(WorksheetDimension, GrowsOverPlannedCellsAndMerges) {
  struct Case {
    const char* tag;
    std::vector<std::string> cells;
    std::optional<std::vector<CellRange>> merges;
    const char* expected;
  };
  const Case cases[] = {
      {R"(<dimension ref="A1:D10"/>)", {"B12", "F3"}, std::nullopt, R"(<dimension ref="A1:F12"/>)"},
      {R"(<dimension ref="A1"/>)", {"A1"}, std::nullopt, R"(<dimension ref="A1"/>)"},
      {R"(<dimension ref="garbage"/>)", {"C5"}, std::nullopt, R"(<dimension ref="C5"/>)"},
      {R"(<dimension ref="$a$1:$b$2"/>)", {}, std::nullopt, R"(<dimension ref="A1:B2"/>)"},
      {R"(<dimension ref="nothing"/>)", {}, std::nullopt, R"(<dimension ref="nothing"/>)"},
      {R"(<dimension  ref = 'A1:B2' x:keep='a&amp;b'/>)", {}, std::vector<CellRange>{{1, 6, 2, 7}},
       R"(<dimension x:keep="a&amp;b" ref="A1:H3"/>)"},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, XlsxEditValue>> cells;
    for (const std::string& cell : c.cells) cells.emplace_back(cell, XlsxEditValue{XlsxEditValue::Empty{}});
    const WorksheetEditPlan plan = plan_of(cells, c.merges);
    auto updated = update_worksheet_dimension(c.tag, true, plan.cells, plan.merges);
    ASSERT_TRUE(updated.ok()) << c.tag;
    EXPECT_EQ(*updated, c.expected) << c.tag;
  }
  EXPECT_EQ(update_worksheet_dimension(R"(<dimension ref="A1" bad/>)", true, {}, std::nullopt).error().message.rfind(
                "Unable to read XLSX XML attribute: ", 0),
            0u);
}

TEST(WorksheetElementWriters, CellsTextsAndNumbers) {
  std::string out;
  ASSERT_TRUE(write_edited_cell(out, "", std::nullopt, planned("B2", text("  two"))).ok());
  ASSERT_TRUE(write_edited_cell(out, "", std::nullopt, planned("B3", text("end "))).ok());
  ASSERT_TRUE(write_edited_cell(out, "", std::nullopt, planned("B4", text("a b"))).ok());
  ASSERT_TRUE(write_edited_cell(out, "", std::nullopt, planned("B5", text(""))).ok());
  ASSERT_TRUE(write_edited_cell(out, "", std::nullopt, planned("B6", text("<&\"'>"))).ok());
  EXPECT_EQ(out, R"(<c r="B2" t="inlineStr"><is><t xml:space="preserve">  two</t></is></c>)"
                 R"(<c r="B3" t="inlineStr"><is><t xml:space="preserve">end </t></is></c>)"
                 R"(<c r="B4" t="inlineStr"><is><t>a b</t></is></c><c r="B5" t="inlineStr"><is><t></t></is></c>)"
                 R"(<c r="B6" t="inlineStr"><is><t>&lt;&amp;&quot;&apos;&gt;</t></is></c>)");
  out.clear();
  ASSERT_TRUE(write_edited_cell(out, "", std::string_view(R"(<c r="C3" s="5" t="s">)"), planned("C3", XlsxEditValue{true})).ok());
  EXPECT_EQ(out, R"(<c r="C3" s="5" t="b"><v>1</v></c>)");

  const std::pair<double, const char*> numbers[] = {{3, "3"}, {0.1, "0.1"}, {-2.5, "-2.5"}, {0.0000001, "0.0000001"},
                                                    {1e21, "1000000000000000000000"}, {-0.0, "-0"}};
  for (const auto& [value, expected] : numbers) EXPECT_EQ(format_xlsx_number(value), expected);
}

TEST(WorksheetElementWriters, PendingCellsBeforeAColumnAndMergeLists) {
  PendingRow row;
  for (std::uint32_t column : {0u, 3u, 7u}) row.emplace(column, PlannedCell{XlsxEditValue{1.0}, {column, 0}});
  std::string out;
  ASSERT_TRUE(write_pending_cells_before_column(out, "", &row, 0).ok());
  EXPECT_EQ(out, "");
  ASSERT_TRUE(write_pending_cells_before_column(out, "", &row, 5).ok());
  EXPECT_EQ(out, R"(<c r="A1"><v>1</v></c><c r="D1"><v>1</v></c>)");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row.begin()->first, 7u);
  out.clear();
  write_merge_cells(out, "", {});
  EXPECT_EQ(out, "");
  write_merge_cells(out, "", {{1, 1, 1, 1}});
  EXPECT_EQ(out, R"(<mergeCells count="1"><mergeCell ref="B2"/></mergeCells>)");
}

TEST(XmlStartTag, AttributesRawDecodedAndRefused) {
  auto attributes = collect_xml_attributes(R"(<x:c r="A1"  s='1' t="a&amp;b" />)");
  ASSERT_TRUE(attributes.ok());
  ASSERT_EQ(attributes->size(), 3u);
  EXPECT_EQ((*attributes)[2].value, "a&amp;b");
  EXPECT_EQ(xml_start_tag_name(R"(<x:c r="A1">)"), "x:c");
  EXPECT_EQ(*read_xlsx_xml_attribute(R"(<c t="a&amp;b&#x41;&#66;">)", "t").value(), "a&bAB");
  EXPECT_FALSE(read_xlsx_xml_attribute(R"(<c x:t="1">)", "t").value().has_value());
  EXPECT_EQ(read_xlsx_xml_attribute(R"(<c t="&bogus;">)", "t").error().message.rfind("Unable to decode XLSX XML attribute: ", 0), 0u);
  EXPECT_EQ(read_xlsx_xml_attribute(R"(<c t=1>)", "t").error().message.rfind("Unable to read XLSX XML attribute: ", 0), 0u);
  EXPECT_EQ(collect_xml_attributes(R"(<c r="A1"s="1">)").error().message.rfind("Unable to read XLSX cell attribute: ", 0), 0u);
  EXPECT_EQ(collect_dimension_attributes(R"(<dimension ref="A1)").error().message.rfind("Unable to read XLSX dimension attribute: ", 0), 0u);
  // A single-quoted value holding a double quote stays well-formed when written double-quoted.
  std::string out;
  append_raw_xml_attribute(out, {"a", "say \"hi\""});
  EXPECT_EQ(out, R"( a="say &quot;hi&quot;")");
}

}  // namespace
}  // namespace mirel::xlsx
