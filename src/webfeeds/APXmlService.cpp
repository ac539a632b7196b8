/*
 * Reads AP XML audio items as stories and hands each audio move to m_FileWork. When ParseStory
 * finds the move still pending, it sets m_bAwaitingMove and returns kParseWaiting. ReadStory then
 * reads nothing new and returns false until m_FileWork is Ready; one call then returns true with
 * no bytes, so the same buffered item is parsed again. Stops reach the file work before the base.
 */
#include "webfeeds/APXmlService.h"

#include "capture/ServiceContext.h"
#include "capture/WireTypes.h"
#include "foundation/StatusLog.h"
#include "webfeeds/AudioItems.h"

#include <algorithm>
#include <string_view>

CAPXmlService::CAPXmlService(IServiceContext& context, std::uint16_t wireType)
    : CComWireService(context, wireType),
      m_AudioCopyFailures([this](const std::string& line) { Context().StatusLog().AddStatusLine(line, true); }),
      m_FileWork(context.Workers()) {}

bool CAPXmlService::ReadStory(const std::uint8_t** ppRaw, int* pnRaw) {
    if (!m_bAwaitingMove)
        return CComWireService::ReadStory(ppRaw, pnRaw);
    // The item's raw bytes came with the read that first completed it.
    *ppRaw = nullptr;
    *pnRaw = 0;
    if (!m_FileWork.Ready())
        return false;
    m_bAwaitingMove = false;
    return true;
}

void CAPXmlService::RequestStop() {
    m_FileWork.RequestStop();
    CComWireService::RequestStop();
}

void CAPXmlService::Stop() {
    // A false Stop means file work was left unfinished; a status line naming the service says so.
    if (!m_FileWork.Stop())
        Context().StatusLog().AddStatusLine(FileWorkLeftBehindLine(m_nServiceNumber), true);
    CComWireService::Stop();
}

int CAPXmlService::ParseStory() {
    // Only the type whose row names this class reads the documents; any other keeps them as read.
    if (ServiceClassOf(GetWireType()) != ServiceClass::APXml)
        return 1;
    // The clamp keeps the view inside the buffer even for a negative or oversized story length.
    const std::string_view document(m_szStory.get(), static_cast<std::size_t>(std::clamp(m_nStoryLength, 0, kMaxStoryLength)));
    const AudioItemFolders folders{m_strInput, m_strAudioPath, &m_FileWork,
                                   Context().Settings().m_bFilterLimitExtensions != 0};
    const FeedStory story = ReadApXmlAudioItem(document, folders, &m_AudioCopyFailures);
    if (story.pagePending) {
        m_bAwaitingMove = true;
        return kParseWaiting;
    }
    m_Header.cPriority = story.priority;
    m_Header.cCategory = story.category;
    std::fill(std::begin(m_Header.szSlug), std::end(m_Header.szSlug), '\0');
    // At most size-1 characters are copied, and the fill before it keeps the slug zero-terminated.
    story.slug.copy(m_Header.szSlug, sizeof m_Header.szSlug - 1);
    m_nBodyStart = 0;
    StoreStoryText(story.text.data(), static_cast<int>(story.text.size()));
    return 1;
}

void CAPXmlService::ReadSettings(const std::string& section, const std::string& iniPath) {
    m_strSection = section;
    m_strIniPath = iniPath;
    CComWireService::ReadSettings(section, iniPath);
}
