#pragma once
#include <cstdint>
#include <string>

#include "access/FileWork.h"
#include "capture/ComWireService.h"
#include "webfeeds/AudioItems.h"

// Wire type 124: AP XML audio items from a watched folder. Each file is one story; its audio file
// moves into the audio folder with the item's headline and byline in its tag.
class CAPXmlService : public CComWireService {
public:
    // The row sets no end markers: every file of the folder is one story.
    CAPXmlService(IServiceContext& context, std::uint16_t wireType);
    ~CAPXmlService() override = default;

    // While the audio of an item moves (on the file work's thread) nothing new is read: the item
    // stays in the story buffer, complete again once the move is over (ParseStory said
    // kParseWaiting).
    bool ReadStory(const std::uint8_t** ppRaw, int* pnRaw) override;
    // Keeps every story.
    int ParseStory() override;
    void RequestStop() override;
    void Stop() override;
    // The class has no keys of its own: the base's settings ("Audio Path" among them).
    void ReadSettings(const std::string& section, const std::string& iniPath) override;

    std::string m_strIniPath;
    std::string m_strSection;

private:
    // Audio items whose audio did not reach the Audio Path.
    CAudioCopyFailures m_AudioCopyFailures;
    // The audio moves, and whether the item in the story buffer waits for one.
    CFileWork m_FileWork;
    bool m_bAwaitingMove = false;
};
