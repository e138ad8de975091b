// The fast tokenizer of the large parts against expat: on every document both give the same
// events or both refuse it, whatever the chunks the document arrives in.

#include <expat.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "xlsx/fast_xml.h"

namespace quorvi::xlsx::detail {
namespace {

// Events as one text; adjacent texts are joined, since parsers split text where they like.
class Recorder final : public XmlHandler {
public:
    std::string events;

    void start(const char* name, const char** atts) override {
        flush();
        events += "<";
        events += name;
        for (; *atts; atts += 2) events += std::string(" ") + atts[0] + "=[" + atts[1] + "]";
        events += ">";
    }
    void end(const char* name) override {
        flush();
        events += "</" + std::string(name) + ">";
    }
    void text(const char* s, int len) override { text_.append(s, static_cast<std::size_t>(len)); }
    void flush() {
        if (!text_.empty()) events += "{" + text_ + "}";
        text_.clear();
    }

private:
    std::string text_;
};

// "!" when expat refuses the document.
std::string with_expat(const std::string& doc) {
    Recorder r;
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetUserData(p, &r);
    XML_SetElementHandler(
        p,
        [](void* d, const XML_Char* n, const XML_Char** a) {
            static_cast<Recorder*>(d)->start(n, a);
        },
        [](void* d, const XML_Char* n) { static_cast<Recorder*>(d)->end(n); });
    XML_SetCharacterDataHandler(
        p, [](void* d, const XML_Char* s, int len) { static_cast<Recorder*>(d)->text(s, len); });
    XML_SetStartDoctypeDeclHandler(p, [](void* d, const XML_Char*, const XML_Char*, const XML_Char*,
                                         int) { static_cast<Recorder*>(d)->events = "DTD"; });
    const bool ok = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    r.flush();
    return ok && r.events.rfind("DTD", 0) != 0 ? r.events : "!";
}

// "!" when the tokenizer refuses the document; fed `chunk` bytes at a time (0: all at once).
std::string with_fast(const std::string& doc, std::size_t chunk) {
    Recorder r;
    FastXmlParser fx(r, "prueba.xml");
    try {
        std::size_t at = 0;
        do {
            const std::size_t n = chunk == 0 ? doc.size() : std::min(chunk, doc.size() - at);
            std::memcpy(fx.buffer(n), doc.data() + at, n);
            at += n;
            fx.commit(n, false);
        } while (at < doc.size());
        fx.buffer(0);
        fx.commit(0, true);
    } catch (const std::runtime_error&) {
        return "!";
    }
    r.flush();
    return r.events;
}

const char* const kDocs[] = {
    // Well-formed.
    "<a/>",
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<a x=\"1\" y='2'><b/></a>",
    "\xEF\xBB\xBF<a>con marca</a>",
    "<x:a xmlns:x=\"urn:x\"><x:c r=\"A1\" t=\"s\"><x:v>12</x:v></x:c></x:a>",
    "<a>uno &amp; dos &lt;3&gt; &quot;&apos; &#65;&#x42;&#xe9;&#128512;</a>",
    "<a t=\"l1&#10;l2\tx\ny\r\nz &amp; &lt;\"/>",
    "<a>l1\r\nl2\rl3\nl4</a>",
    "<a><![CDATA[<x> & ]] y]]>fin</a>",
    "<?xml version=\"1.0\"?><!-- antes --><a><?pi datos?><!-- dentro --></a><!-- despues -->\n",
    "<a n=\"Jos\xC3\xA9\">Nu\xC3\xB1"
    "ez \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80</a>",
    "<a>]</a><!---->",
    "<a></a  >",
    "<a  b = \"1\"\t/>",
    "  \n<a/>  \n",
    "<a>x > y</a>",
    "<a><b><c><d>hondo</d></c></b></a>",
    // Malformed.
    "",
    "   ",
    "<?xml version=\"1.0\"?>",
    "<a>",
    "<a></b>",
    "<a><b></a></b>",
    "<a/><b/>",
    "<a/>texto",
    "texto<a/>",
    "<a>&nbsp;</a>",
    "<a>&#0;</a>",
    "<a>&#xD800;</a>",
    "<a>&#x110000;</a>",
    "<a>&amp</a>",
    "<a>& b</a>",
    "<a x=\"<\"/>",
    "<a x=1/>",
    "<a x/>",
    "<a x=\"1\"y=\"2\"/>",
    "<a x=\"1\" x=\"2\"/>",
    "<a>\xFF</a>",
    "<a>\xC0\x80</a>",
    "<a>\xED\xA0\x80</a>",
    "<a>\xE6\x9D</a>",
    std::string("<a>\x01</a>").c_str(),
    "<1a/>",
    "<a>]]></a>",
    "<a><!-- a -- b --></a>",
    "<a/><?xml version=\"1.0\"?>",
    " <?xml version=\"1.0\"?><a/>",
    "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
    "<a><!DOCTYPE a></a>",
    "<a><![CDATA[sin cierre</a>",
    "<a><!-- sin cierre</a>",
    "<a b=\"sin cierre/>",
    "</a>",
    "<a></>",
};

TEST(FastXml, AgreesWithExpatInAnyChunks) {
    for (const char* doc : kDocs) {
        const std::string expected = with_expat(doc);
        for (std::size_t chunk : {0, 1, 2, 3, 7}) {
            EXPECT_EQ(with_fast(doc, chunk), expected)
                << "document: " << doc << "\nchunks of " << chunk;
        }
    }
}

TEST(FastXml, NulByteIsRefused) {
    EXPECT_EQ(with_fast(std::string("<a>x\0y</a>", 10), 0), "!");
    EXPECT_EQ(with_fast(std::string("<a b=\"\0\"/>", 10), 0), "!");
}

TEST(FastXml, EncodingsLeftToExpat) {
    struct Case {
        std::string head;
        bool utf8;
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", true},
        {"<?xml version='1.0' encoding = 'utf-8'?><a/>", true},
        {"<?xml version=\"1.0\" encoding=\"US-ASCII\"?><a/>", true},
        {"<?xml version=\"1.0\"?><a/>", true},
        {"<a/>", true},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>", true},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", false},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><a/>", false},
        {"\xFF\xFE<\0a\0/\0>\0", false},
        {std::string("\0<\0a\0/\0>", 8), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_utf8_document(c.head.data(), c.head.size()), c.utf8) << c.head;
}

}  // namespace
}  // namespace quorvi::xlsx::detail
