#include "codecs/XmpPacket.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

const char RdfNamespace[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const char ExifNamespace[] = "http://ns.adobe.com/exif/1.0/";
const char TiffNamespace[] = "http://ns.adobe.com/tiff/1.0/";

enum class Property { None, Width, Height, Orientation };

// A part of the packet replaced by other text (none: taken out).
struct Edit {
  size_t From, To;
  std::string Text;
};

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsNameByte(uint8_t c) {
  return !IsSpace(c) && c != '/' && c != '>' && c != '<' && c != '=' && c != '\'' && c != '"';
}

// Reads the packet as XML, tag by tag, and notes the edits that make its picture
// properties the written picture's; false on markup it cannot follow.
class Scanner {
 public:
  Scanner(const std::vector<uint8_t>& packet, uint32_t width, uint32_t height, bool removeSizes)
      : Bytes(packet), Width(std::to_string(width)), Height(std::to_string(height)), RemoveAll(removeSizes) {}

  bool Run() {
    const size_t n = Bytes.size();
    if (n == 0) return false;
    size_t at = 0;
    while (at < n) {
      if (Bytes[at] != '<') {
        const uint8_t* next = static_cast<const uint8_t*>(std::memchr(Bytes.data() + at, '<', n - at));
        at = next ? static_cast<size_t>(next - Bytes.data()) : n;
        continue;
      }
      // Markup inside a target property, but its end tag, makes it more than text.
      if (!StartsWith(at, "</")) MarkComplex();
      bool done;
      if (StartsWith(at, "<?"))
        done = Instruction(at);
      else if (StartsWith(at, "<!--"))
        done = Skip(at, "-->");
      else if (StartsWith(at, "<![CDATA["))
        done = !Open.empty() && Skip(at, "]]>");
      else if (StartsWith(at, "<!"))
        done = false;  // a document type, which a packet has no business with
      else if (StartsWith(at, "</"))
        done = EndTag(at);
      else
        done = StartTag(at);
      if (!done) return false;
    }
    // A NUL byte is no XML (UTF-16 has them everywhere); after the root element it is
    // taken as a writer's filling, which no property lies in.
    const void* nul = std::memchr(Bytes.data(), 0, n);
    return RootSeen && Open.empty() && (!nul || static_cast<const uint8_t*>(nul) - Bytes.data() >= ptrdiff_t(RootEnd));
  }

  std::vector<Edit> Edits;
  // The packet's end marker (<?xpacket end=...?>) and the white space before it, where
  // the padding is; Trailer is 0 for none.
  size_t Padding = 0, Trailer = 0;

 private:
  enum class Role { Other, Rdf, Node, Target };
  struct Element {
    std::string Name;
    size_t Bindings;  // namespace bindings in force before this element's own
    Role Kind;
    Property What;
    size_t Start, Content;
    bool Complex;
  };
  struct Binding {
    std::string Prefix, Uri;
  };
  struct Attribute {
    size_t Start, NameFrom, NameTo, ValueFrom, ValueTo;  // Start: the white space before it
  };

  bool StartsWith(size_t at, const char* text) const {
    const size_t length = std::strlen(text);
    return Bytes.size() - at >= length && std::memcmp(Bytes.data() + at, text, length) == 0;
  }
  std::string Text(size_t from, size_t to) const { return std::string(Bytes.begin() + from, Bytes.begin() + to); }

  // Moves `at` past the next `end`; false when there is none.
  bool Skip(size_t& at, const char* end) {
    const size_t length = std::strlen(end);
    const auto found = std::search(Bytes.begin() + static_cast<ptrdiff_t>(at), Bytes.end(), end, end + length);
    if (found == Bytes.end()) return false;
    at = static_cast<size_t>(found - Bytes.begin()) + length;
    return true;
  }

  void MarkComplex() {
    if (!Open.empty() && Open.back().Kind == Role::Target) Open.back().Complex = true;
  }

  bool Instruction(size_t& at) {
    const size_t start = at;
    if (!Skip(at, "?>")) return false;
    if (RootSeen && Open.empty() && StartsWith(start, "<?xpacket end")) {
      Trailer = start;
      Padding = start;
      while (Padding > RootEnd && IsSpace(Bytes[Padding - 1])) --Padding;
    }
    return true;
  }

  size_t Name(size_t at) const {
    while (at < Bytes.size() && IsNameByte(Bytes[at])) ++at;
    return at;
  }
  size_t Spaces(size_t at) const {
    while (at < Bytes.size() && IsSpace(Bytes[at])) ++at;
    return at;
  }

  // The namespace and the local part of a name; an attribute without a prefix has no
  // namespace, an element takes the default one. An unbound prefix gives none.
  std::pair<std::string, std::string> Resolve(const std::string& name, bool attribute) const {
    const size_t colon = name.find(':');
    const std::string prefix = colon == std::string::npos ? std::string() : name.substr(0, colon);
    const std::string local = colon == std::string::npos ? name : name.substr(colon + 1);
    if (prefix.empty() && attribute) return {std::string(), local};
    for (size_t i = Bindings.size(); i > 0; --i)
      if (Bindings[i - 1].Prefix == prefix) return {Bindings[i - 1].Uri, local};
    return {std::string(), local};
  }

  static Property Target(const std::pair<std::string, std::string>& name) {
    if (name.first == ExifNamespace) {
      if (name.second == "PixelXDimension") return Property::Width;
      if (name.second == "PixelYDimension") return Property::Height;
    } else if (name.first == TiffNamespace) {
      if (name.second == "ImageWidth") return Property::Width;
      if (name.second == "ImageLength") return Property::Height;
      if (name.second == "Orientation") return Property::Orientation;
    }
    return Property::None;
  }

  const std::string& Value(Property p) const {
    static const std::string Upright = "1";
    return p == Property::Width ? Width : p == Property::Height ? Height : Upright;
  }

  // Replaces bytes from .. to by `text`, unless they are that already.
  void Replace(size_t from, size_t to, const std::string& text) {
    if (to - from != text.size() || std::memcmp(Bytes.data() + from, text.data(), text.size()) != 0)
      Edits.push_back({from, to, text});
  }

  // Takes out an element with the white space of its line before it.
  void RemoveElement(size_t from, size_t to) {
    const size_t floor = Edits.empty() ? 0 : Edits.back().To;
    while (from > floor && (Bytes[from - 1] == ' ' || Bytes[from - 1] == '\t')) --from;
    if (from > floor && Bytes[from - 1] == '\n') --from;
    if (from > floor && Bytes[from - 1] == '\r') --from;
    Edits.push_back({from, to, std::string()});
  }

  bool StartTag(size_t& at) {
    const size_t start = at, nameEnd = Name(at + 1);
    if (nameEnd == at + 1) return false;
    std::vector<Attribute> attributes;
    size_t p = nameEnd;
    bool empty = false;
    for (;;) {
      const size_t spaceFrom = p;
      p = Spaces(p);
      if (p >= Bytes.size()) return false;
      if (Bytes[p] == '>') break;
      if (Bytes[p] == '/') {
        if (p + 1 >= Bytes.size() || Bytes[p + 1] != '>') return false;
        empty = true;
        ++p;
        break;
      }
      const size_t attributeName = p;
      p = Name(p);
      if (p == attributeName || spaceFrom == attributeName) return false;
      const size_t nameTo = p;
      p = Spaces(p);
      if (p >= Bytes.size() || Bytes[p] != '=') return false;
      p = Spaces(p + 1);
      if (p >= Bytes.size() || (Bytes[p] != '"' && Bytes[p] != '\'')) return false;
      const uint8_t* close = static_cast<const uint8_t*>(std::memchr(Bytes.data() + p + 1, Bytes[p], Bytes.size() - p - 1));
      if (!close) return false;
      const size_t valueTo = static_cast<size_t>(close - Bytes.data());
      if (std::memchr(Bytes.data() + p + 1, '<', valueTo - p - 1)) return false;
      attributes.push_back({spaceFrom, attributeName, nameTo, p + 1, valueTo});
      p = valueTo + 1;
    }
    at = p + 1;
    if (Open.empty() && RootSeen) return false;  // a second root
    RootSeen = true;

    Element element{Text(start + 1, nameEnd), Bindings.size(), Role::Other, Property::None, start, at, false};
    for (const Attribute& a : attributes) {
      const std::string name = Text(a.NameFrom, a.NameTo);
      if (name == "xmlns") Bindings.push_back({std::string(), Text(a.ValueFrom, a.ValueTo)});
      if (name.compare(0, 6, "xmlns:") == 0) Bindings.push_back({name.substr(6), Text(a.ValueFrom, a.ValueTo)});
    }
    // Names are resolved only where they matter: a packet holds mostly values.
    const Role parent = Open.empty() ? Role::Other : Open.back().Kind;
    if (parent == Role::Rdf) {
      element.Kind = Role::Node;
    } else if (parent == Role::Node) {
      element.What = Target(Resolve(element.Name, false));
      if (element.What != Property::None) element.Kind = Role::Target;
    } else if (!InRdf && Resolve(element.Name, false) == std::make_pair(std::string(RdfNamespace), std::string("RDF"))) {
      element.Kind = Role::Rdf;
      InRdf = true;
    }

    if (element.Kind == Role::Node) {
      for (const Attribute& a : attributes) {
        const Property what = Target(Resolve(Text(a.NameFrom, a.NameTo), true));
        if (what == Property::None) continue;
        if (RemoveAll)
          Edits.push_back({a.Start, a.ValueTo + 1, std::string()});
        else
          Replace(a.ValueFrom, a.ValueTo, Value(what));
      }
    }
    if (element.Kind == Role::Target) {
      // A value given by rdf: markup (a resource, a structure) is more than text.
      for (const Attribute& a : attributes) {
        const auto name = Resolve(Text(a.NameFrom, a.NameTo), true);
        if (name.first == RdfNamespace && name.second != "datatype") element.Complex = true;
      }
      if (empty) {
        RemoveElement(start, at);
        Bindings.resize(element.Bindings);
        return true;
      }
    }
    if (empty) {
      Bindings.resize(element.Bindings);
      if (Open.empty()) RootEnd = at;
      if (element.Kind == Role::Rdf) InRdf = false;
      return true;
    }
    Open.push_back(std::move(element));
    return true;
  }

  bool EndTag(size_t& at) {
    const size_t start = at, nameEnd = Name(at + 2);
    size_t p = Spaces(nameEnd);
    if (p >= Bytes.size() || Bytes[p] != '>' || Open.empty()) return false;
    Element& element = Open.back();
    if (element.Name.size() != nameEnd - start - 2 ||
        std::memcmp(element.Name.data(), Bytes.data() + start + 2, element.Name.size()) != 0)
      return false;
    at = p + 1;
    if (element.Kind == Role::Target) {
      if (element.Complex || RemoveAll)
        RemoveElement(element.Start, at);
      else
        Replace(element.Content, start, Value(element.What));
    }
    if (element.Kind == Role::Rdf) InRdf = false;
    Bindings.resize(element.Bindings);
    Open.pop_back();
    if (Open.empty()) RootEnd = at;
    return true;
  }

  const std::vector<uint8_t>& Bytes;
  const std::string Width, Height;
  const bool RemoveAll;
  std::vector<Element> Open;
  std::vector<Binding> Bindings;
  bool RootSeen = false, InRdf = false;
  size_t RootEnd = 0;
};

// The packet with the scanner's edits, its length kept by the padding where it can be.
std::vector<uint8_t> Edited(const std::vector<uint8_t>& packet, const Scanner& scan) {
  std::vector<uint8_t> out;
  out.reserve(packet.size() + 64);
  size_t at = 0;
  for (const Edit& e : scan.Edits) {
    out.insert(out.end(), packet.begin() + static_cast<ptrdiff_t>(at), packet.begin() + static_cast<ptrdiff_t>(e.From));
    out.insert(out.end(), e.Text.begin(), e.Text.end());
    at = e.To;
  }
  out.insert(out.end(), packet.begin() + static_cast<ptrdiff_t>(at), packet.end());
  if (scan.Trailer == 0 || out.size() == packet.size()) return out;
  // Every edit lies before the padding, which has moved by the change of length.
  const ptrdiff_t trailer = static_cast<ptrdiff_t>(scan.Trailer + out.size()) - static_cast<ptrdiff_t>(packet.size());
  if (out.size() > packet.size()) {
    const size_t cut = std::min(out.size() - packet.size(), scan.Trailer - scan.Padding);
    out.erase(out.begin() + trailer - static_cast<ptrdiff_t>(cut), out.begin() + trailer);
  } else {
    out.insert(out.begin() + trailer, packet.size() - out.size(), ' ');
  }
  return out;
}

}  // namespace

bool XmpForWrittenPicture(std::vector<uint8_t>& packet, uint32_t width, uint32_t height, size_t limit) {
  for (const bool removeAll : {false, true}) {
    Scanner scan(packet, width, height, removeAll);
    if (!scan.Run()) return false;
    std::vector<uint8_t> out = Edited(packet, scan);
    if (out.size() == packet.size() || out.size() <= limit) {
      packet = std::move(out);
      return true;
    }
  }
  return false;
}
