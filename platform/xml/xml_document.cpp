/*
 * Loads an XML file into a pugixml tree and exposes its elements, attributes and node lists as COM
 * objects. A pugixml node is a bare handle into its tree, so each object also shares ownership of
 * the tree and stays usable after the document is released or loads another file. Queries on the
 * document and on elements pass through NodeBase to Select, which walks child names. Names and
 * paths come in as UTF-16 and are matched as UTF-8. A single node or attribute that isn't found
 * gives S_FALSE with a null result, so callers must test more than SUCCEEDED.
 */
#include "platform/xml/xml_document.h"

#include <pugixml.hpp>

#include <memory>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/win/codepage.h"

namespace kx::xml {

namespace {

using Doc = std::shared_ptr<pugi::xml_document>;

std::string Utf8(const OLECHAR* s) { return win::Utf16ToUtf8(com::OleStrView(s)); }

// Every element reached from `from` by the path's names, in document order.
std::vector<pugi::xml_node> Select(pugi::xml_node from, const std::string& path, bool first_only) {
  // Empty parts are dropped: "a//b/" yields a and b, and a leading slash changes nothing. The
  // slashes therefore don't have their XPath meaning of root or descendant.
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) names.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  std::vector<pugi::xml_node> level{from};
  for (const auto& name : names) {
    std::vector<pugi::xml_node> next;
    // Each round replaces the level by the matching children of its nodes. With two a elements
    // holding two and one b, the path "a/b" goes from one start node to two nodes, then to three.
    for (auto n : level)
      for (auto c = n.child(name.c_str()); c; c = c.next_sibling(name.c_str())) {
        next.push_back(c);
        if (first_only) break;
      }
    level = std::move(next);
    if (level.empty()) break;
  }
  // With no names the loop never ran and level still holds the start node; clearing it makes an
  // empty path select nothing.
  if (names.empty()) level.clear();
  if (first_only && level.size() > 1) level.resize(1);
  return level;
}

// An attribute is a leaf: it has text, but asking it for attributes or a single child gives
// S_FALSE, and asking for a list gives E_FAIL.
class CAttribute : public com::Object<IXMLDOMNode> {
 public:
  CAttribute(Doc doc, pugi::xml_attribute a) : doc_(std::move(doc)), a_(a) {}
  HRESULT get_text(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = com::AllocBstrFromUtf8(a_.value());
    return *text ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT get_attributes(IXMLDOMNamedNodeMap** map) override {
    if (!map) return E_POINTER;
    *map = nullptr;
    return S_FALSE;
  }
  HRESULT selectSingleNode(BSTR, IXMLDOMNode** r) override {
    if (!r) return E_POINTER;
    *r = nullptr;
    return S_FALSE;
  }
  HRESULT selectNodes(BSTR, IXMLDOMNodeList** r) override {
    if (!r) return E_POINTER;
    *r = nullptr;
    return E_FAIL;
  }

 private:
  Doc doc_;
  pugi::xml_attribute a_;
};

class CAttributeMap : public com::Object<IXMLDOMNamedNodeMap> {
 public:
  CAttributeMap(Doc doc, pugi::xml_node n) : doc_(std::move(doc)), n_(n) {}
  HRESULT getNamedItem(BSTR name, IXMLDOMNode** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    pugi::xml_attribute a = n_.attribute(Utf8(name).c_str());
    // S_FALSE tells a missing attribute from one that is present with an empty value. For a found
    // one, Detach passes the new object's reference to the caller, who must release it.
    if (!a) return S_FALSE;
    *item = com::Make<CAttribute>(doc_, a).Detach();
    return S_OK;
  }

 private:
  Doc doc_;
  pugi::xml_node n_;
};

// Declared ahead because NodeBase calls them, while their bodies need CElement and CNodeList,
// which are defined after it.
HRESULT SelectInto(const Doc& doc, pugi::xml_node from, BSTR query, IXMLDOMNode** out);
HRESULT SelectListInto(const Doc& doc, pugi::xml_node from, BSTR query, IXMLDOMNodeList** out);

// Shared by elements and the document: text, attributes and selection.
template <class I>
class NodeBase : public com::Object<I> {
 public:
  // pugixml's text() takes the first text or CDATA child and doesn't gather text from nested
  // elements: for <a>x<b>y</b></a> the result is "x".
  HRESULT get_text(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = com::AllocBstrFromUtf8(Node().text().get());
    return *text ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT get_attributes(IXMLDOMNamedNodeMap** map) override {
    if (!map) return E_POINTER;
    *map = nullptr;
    // The document node is not an element, so it ends here with S_FALSE and a null map.
    if (Node().type() != pugi::node_element) return S_FALSE;
    *map = com::Make<CAttributeMap>(Document(), Node()).Detach();
    return S_OK;
  }
  HRESULT selectSingleNode(BSTR query, IXMLDOMNode** r) override { return SelectInto(Document(), Node(), query, r); }
  HRESULT selectNodes(BSTR query, IXMLDOMNodeList** r) override {
    return SelectListInto(Document(), Node(), query, r);
  }

 protected:
  virtual Doc Document() = 0;
  virtual pugi::xml_node Node() = 0;
};

class CElement : public NodeBase<IXMLDOMNode> {
 public:
  CElement(Doc doc, pugi::xml_node n) : doc_(std::move(doc)), n_(n) {}

 protected:
  Doc Document() override { return doc_; }
  pugi::xml_node Node() override { return n_; }

 private:
  Doc doc_;
  pugi::xml_node n_;
};

// The list is a snapshot of node handles taken when the query ran. Element objects are made on
// request, so asking twice for one index gives two separate COM objects for the same node.
class CNodeList : public com::Object<IXMLDOMNodeList> {
 public:
  CNodeList(Doc doc, std::vector<pugi::xml_node> nodes) : doc_(std::move(doc)), nodes_(std::move(nodes)) {}
  HRESULT get_length(LONG* n) override {
    if (!n) return E_POINTER;
    *n = static_cast<LONG>(nodes_.size());
    return S_OK;
  }
  HRESULT get_item(LONG i, IXMLDOMNode** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    // With three nodes, 0 to 2 are valid; -1 and 3 give S_FALSE and a null item.
    if (i < 0 || static_cast<std::size_t>(i) >= nodes_.size()) return S_FALSE;
    *item = com::Make<CElement>(doc_, nodes_[static_cast<std::size_t>(i)]).Detach();
    return S_OK;
  }

 private:
  Doc doc_;
  std::vector<pugi::xml_node> nodes_;
};

HRESULT SelectInto(const Doc& doc, pugi::xml_node from, BSTR query, IXMLDOMNode** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto found = Select(from, Utf8(query), true);
  if (found.empty()) return S_FALSE;
  *out = com::Make<CElement>(doc, found.front()).Detach();
  return S_OK;
}

HRESULT SelectListInto(const Doc& doc, pugi::xml_node from, BSTR query, IXMLDOMNodeList** out) {
  // Unlike SelectInto, a query without matches still succeeds here, with a list of length 0.
  if (!out) return E_POINTER;
  *out = com::Make<CNodeList>(doc, Select(from, Utf8(query), false)).Detach();
  return S_OK;
}

class CXmlDocument : public NodeBase<IXMLDOMDocument2> {
 public:
  HRESULT put_async(VARIANT_BOOL) override { return S_OK; }  // loading is always synchronous here
  // Parses into a fresh tree and swaps it in after success, so a failed load leaves the previous
  // document in place. Nodes handed out earlier keep the old tree. The source must be a BSTR
  // holding a file path.
  HRESULT load(VARIANT source, VARIANT_BOOL* ok) override {
    if (!ok) return E_POINTER;
    *ok = VARIANT_FALSE;
    if (source.vt != VT_BSTR) return E_INVALIDARG;
    auto doc = std::make_shared<pugi::xml_document>();
    pugi::xml_parse_result r = doc->load_file(Utf8(source.bstrVal).c_str(), pugi::parse_default, pugi::encoding_auto);
    // A file that can't be read or parsed is S_FALSE, which passes SUCCEEDED; the caller has to
    // look at *ok.
    if (!r || !doc->document_element()) return S_FALSE;
    doc_ = std::move(doc);
    *ok = VARIANT_TRUE;
    return S_OK;
  }

 protected:
  Doc Document() override { return doc_; }
  // The start is the node above the root element, so a path given to the document must begin with
  // the root element's name.
  pugi::xml_node Node() override { return *doc_; }

 private:
  // An empty tree from the start keeps *doc_ valid before any load; queries then find nothing.
  Doc doc_ = std::make_shared<pugi::xml_document>();
};

}  // namespace

HRESULT CreateXmlDocument(REFIID riid, void** ppv) { return com::MakeAndQuery<CXmlDocument>(riid, ppv); }

}  // namespace kx::xml
