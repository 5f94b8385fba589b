#include "support/xlsx_reader.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <minizip/unzip.h>

#include <memory>

namespace tallyglass::testing {
namespace {

constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kPkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";

std::optional<std::string> ZipEntry(unzFile zip, const std::string& name) {
  if (unzLocateFile(zip, name.c_str(), 0) != UNZ_OK) return std::nullopt;
  if (unzOpenCurrentFile(zip) != UNZ_OK) return std::nullopt;
  std::string out;
  char buf[1 << 14];
  for (int n; (n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0;) out.append(buf, n);
  unzCloseCurrentFile(zip);
  return out;
}

struct FreeDoc {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct FreeContext {
  void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
};
struct FreeObject {
  void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};

class Xml {
 public:
  explicit Xml(const std::string& text)
      : doc_(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                           XML_PARSE_NONET | XML_PARSE_HUGE)) {
    if (!doc_) return;
    ctx_.reset(xmlXPathNewContext(doc_.get()));
    xmlXPathRegisterNs(ctx_.get(), BAD_CAST "s", BAD_CAST kMain);
    xmlXPathRegisterNs(ctx_.get(), BAD_CAST "r", BAD_CAST kRel);
    xmlXPathRegisterNs(ctx_.get(), BAD_CAST "p", BAD_CAST kPkgRel);
  }
  bool ok() const { return doc_ != nullptr; }

  // The nodes an expression selects, below node (the document when null).
  std::vector<xmlNode*> Nodes(const char* expr, xmlNode* node = nullptr) const {
    ctx_->node = node ? node : xmlDocGetRootElement(doc_.get());
    std::unique_ptr<xmlXPathObject, FreeObject> r(
        xmlXPathEvalExpression(BAD_CAST expr, ctx_.get()));
    std::vector<xmlNode*> out;
    if (r && r->nodesetval) {
      for (int i = 0; i < r->nodesetval->nodeNr; ++i) out.push_back(r->nodesetval->nodeTab[i]);
    }
    return out;
  }
  // The text of what an expression selects first, "" when nothing.
  std::string Text(const char* expr, xmlNode* node = nullptr) const {
    auto nodes = Nodes(expr, node);
    if (nodes.empty()) return "";
    xmlChar* content = xmlNodeGetContent(nodes[0]);
    std::string out = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return out;
  }

 private:
  std::unique_ptr<xmlDoc, FreeDoc> doc_;
  std::unique_ptr<xmlXPathContext, FreeContext> ctx_;
};

// "C12" -> 2 (column index from 0).
std::size_t ColumnOf(const std::string& ref) {
  std::size_t col = 0;
  for (char c : ref) {
    if (c < 'A' || c > 'Z') break;
    col = col * 26 + static_cast<std::size_t>(c - 'A' + 1);
  }
  return col - 1;
}

}  // namespace

std::optional<std::vector<XlsxSheet>> ReadXlsx(const std::string& path) {
  unzFile zip = unzOpen64(path.c_str());
  if (!zip) {
    ADD_FAILURE() << path << " is not a zip file";
    return std::nullopt;
  }
  std::unique_ptr<void, int (*)(unzFile)> closing(zip, unzClose);
  auto workbookText = ZipEntry(zip, "xl/workbook.xml");
  auto relsText = ZipEntry(zip, "xl/_rels/workbook.xml.rels");
  auto stylesText = ZipEntry(zip, "xl/styles.xml");
  if (!workbookText || !relsText || !stylesText) {
    ADD_FAILURE() << path << " lacks the workbook, its relationships or its styles";
    return std::nullopt;
  }
  Xml workbook(*workbookText), rels(*relsText), styles(*stylesText);
  if (!workbook.ok() || !rels.ok() || !styles.ok()) {
    ADD_FAILURE() << path << ": XML that does not parse";
    return std::nullopt;
  }

  // Style index -> fill colour.
  std::vector<std::string> fills;
  for (xmlNode* fill : styles.Nodes("/s:styleSheet/s:fills/s:fill")) {
    fills.push_back(styles.Text("s:patternFill/s:fgColor/@rgb", fill));
  }
  std::vector<std::string> xfFill;
  for (xmlNode* xf : styles.Nodes("/s:styleSheet/s:cellXfs/s:xf")) {
    std::string id = styles.Text("@fillId", xf);
    std::size_t at = id.empty() ? 0 : std::stoul(id);
    xfFill.push_back(at < fills.size() ? fills[at] : "");
  }

  std::vector<std::string> shared;
  if (auto sharedText = ZipEntry(zip, "xl/sharedStrings.xml")) {
    Xml sst(*sharedText);
    for (xmlNode* si : sst.Nodes("/s:sst/s:si")) shared.push_back(sst.Text(".", si));
  }

  std::vector<XlsxSheet> sheets;
  for (xmlNode* sheet : workbook.Nodes("/s:workbook/s:sheets/s:sheet")) {
    XlsxSheet out;
    out.name = workbook.Text("@name", sheet);
    std::string rid = workbook.Text("@r:id", sheet);
    std::string target =
        rels.Text(("/p:Relationships/p:Relationship[@Id='" + rid + "']/@Target").c_str());
    auto sheetText = ZipEntry(zip, "xl/" + target);
    if (!sheetText) {
      ADD_FAILURE() << "sheet " << out.name << " missing at xl/" << target;
      return std::nullopt;
    }
    Xml xml(*sheetText);
    out.headerFrozen =
        xml.Text("/s:worksheet/s:sheetViews/s:sheetView/s:pane/@state") == "frozen" &&
        xml.Text("/s:worksheet/s:sheetViews/s:sheetView/s:pane/@ySplit") == "1";
    for (xmlNode* row : xml.Nodes("/s:worksheet/s:sheetData/s:row")) {
      std::size_t r = std::stoul(xml.Text("@r", row));
      if (out.rows.size() < r) out.rows.resize(r);
      for (xmlNode* c : xml.Nodes("s:c", row)) {
        std::size_t col = ColumnOf(xml.Text("@r", c));
        auto& cells = out.rows[r - 1];
        if (cells.size() <= col) cells.resize(col + 1);
        std::string type = xml.Text("@t", c);
        std::string value = type == "inlineStr" ? xml.Text("s:is", c) : xml.Text("s:v", c);
        if (type == "s") value = shared.at(std::stoul(value));
        std::string style = xml.Text("@s", c);
        std::size_t s = style.empty() ? 0 : std::stoul(style);
        cells[col] = XlsxCell{value, s < xfFill.size() ? xfFill[s] : ""};
      }
    }
    sheets.push_back(std::move(out));
  }
  return sheets;
}

}  // namespace tallyglass::testing
