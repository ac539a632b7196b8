#include "parsers/SnapInService.h"

#include "capture/WireTypes.h"
#include "parsers/StoryText.h"

namespace {

constexpr std::size_t kHeaderChars = 99;

} // namespace

// The markers are those of the DATASERV row; the type stays SNAP_IN until start-up gives the
// service its configured one.
CSnapInService::CSnapInService(IServiceContext& context) : CComWireService(context, kWireDataServ) {
    SetWireType(kWireSnapIn);
}

int CSnapInService::ParseStory() {
    SetSlug(m_Header, "SNAP IN");
    m_Header.cPriority = 'z';
    m_Header.cCategory = 'z';
    const std::string_view text = StoryView(*this);
    const std::size_t mark = text.find("\x01\x01\r\n");
    if (mark == std::string_view::npos)
        return 1;
    const std::vector<TextLine> lines = SplitLines(FieldAt(text, mark + 2, kHeaderChars), 3);
    if (!lines.empty())
        SetSlug(m_Header, lines[0].text);
    if (lines.size() > 1)
        m_Header.cCategory = lines[1].text[0];
    if (lines.size() > 2)
        m_Header.cPriority = lines[2].text[0];
    return 1;
}
