#pragma once
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capture/CategoryLists.h"
#include "capture/ServiceInput.h"
#include "capture/WireService.h"

class IServiceContext;

// A "Service%u" value as the status lines and the service list show it: an http or https input
// loses the user and password that follow its URL or are written into it; every other value is
// shown as it is, up to a zero byte.
std::string ServiceDisplayText(const std::string& value);

// The status line of a "Service%u" value that cannot be used, with its key and, when given, why:
// "Invalid INI setting: Service2=Sports (the wire type is not a number)". Credentials are left out.
std::string UnusableServiceLine(int serviceNumber, const std::string& value, const std::string& why = {});

// A wire service that reads an input of its own: a serial port, a watched folder or an HTTP URL,
// chosen by the service's "Service%u" value. The base of every feed class.
class CComWireService : public CWireService {
public:
    static constexpr int kInputSerial = 0;
    static constexpr int kInputFolder = 1;
    static constexpr int kInputUrl = 2;
    static constexpr int kInputBufferSize = 2000000;

    // Without a wire type: no end markers until the caller sets them.
    explicit CComWireService(IServiceContext& context);
    // Sets the wire type and the end markers of its row (none outside the table).
    CComWireService(IServiceContext& context, int wireType);
    ~CComWireService() override;

    // value is the whole "Service%u" value; maxFifoBlocks the "MaxFifoBuffers" start-up read.
    virtual void ConfigureInput(const std::string& value, int maxFifoBlocks);
    bool IsInputOpen() const;
    // The input ConfigureInput chose; null before, or when the value named none.
    IServiceInput* Input() const { return m_pInput.get(); }

    void ReadSettings(const std::string& section, const std::string& iniPath) override;
    bool ReadStory(const std::uint8_t** ppRaw, int* pnRaw) override;
    // One poll of the input. bFeed false reads the block without feeding it, for a service that
    // feeds m_InputBuffer from m_nInputPos itself.
    virtual bool ReadInput(const std::uint8_t** ppRaw, int* pnRaw, bool bFeed);

    void SendTestLine();

    // Handed on to the input (IServiceInput::StoryDone); the pipeline calls it for every story
    // ReadStory completed. A service that remembers what it delivered does so here.
    void StoryDone(bool kept) override;
    // A poll that finds the input's cut reads nothing more: the pipeline holds the story under
    // way and resets it; unasked, the next poll drops it.
    bool TakeStoryCut() override { return std::exchange(m_bStoryCut, false); }
    bool KeepsReadBytes() const override { return !m_pInput || m_pInput->KeepsReadBytes(); }
    // Closing: the block in hand is still fed to its end, and what the input had already read
    // (a line's queued bytes) after it, but nothing new is read.
    void StopReadingBlocks();
    // The bytes still to feed: the rest of the block and what the input read beyond it.
    int BytesToFeed() const;
    // Closing: a request the service waits on in the background is called off without waiting,
    // so all services' requests end together; Stop then waits for the service's threads.
    virtual void RequestStop();
    virtual void Stop();
    bool HasUnfedBytes() const { return m_nInputPos < m_nInputCount; }
    // The input block, made at its first use, so a service that never reads costs no block.
    std::uint8_t* InputBlock();
    // The category lists of the article feeds: the comment keys are written for every type, the
    // list is read and rebuilt only for the types that read it (ReadsCategoryLists; empty otherwise).
    void ReadCategoryConversions(const std::string& iniPath, const std::string& section, const std::string& defaultValue);
    void ReadIgnoredCategories(const std::string& iniPath, const std::string& section, const std::string& defaultValue);
    char GetCategoryConversion(const std::string& name) const;
    bool IsIgnoredCategory(const std::string& name) const;

    IServiceContext& Context() const { return m_Context; }
    // The main window's "Time last checked: %s", for the serial and folder inputs.
    void SetLastCheckedNow(std::time_t now);

    // The last block meant for the port echo file could not be opened or written there.
    bool PortEchoFailed() const { return m_bPortEchoFailed; }

    std::uint8_t m_bPortEcho = 0;
    // The input block and one byte for a terminating zero; null until InputBlock() first made it.
    std::unique_ptr<std::uint8_t[]> m_InputBuffer;
    int m_nInputPos = 0;
    int m_nInputCount = 0;
    char m_szTestLine[3][256] = {
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz\r\n",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%^&*(\r\n",
    };
    int m_nNextTestLine = 0;
    std::string m_strInput;  // the folder (ending in '\') or the URL
    std::uint8_t m_bScanTwice = 0;
    std::vector<tagCategoryConversion> m_CategoryConversions;
    std::vector<std::string> m_IgnoredCategories;
    std::uint8_t m_bTranslateTakeAudio = 0;
    std::string m_strAudioPath;
    std::string m_strUrlUser;
    std::string m_strUrlPassword;

protected:
    // "Invalid INI setting: %s", without the credentials of an http input, and the status line
    // that names the service's key.
    void ReportInvalidSetting(const std::string& value) override;
    // "Invalid INI setting: %s" for a key of the service's section, and the status line that names it.
    void ReportInvalidKey(const std::string& key, const std::string& value) override;

private:
    // False, with the message box that says why, when the input m_strInput names can never be read.
    bool InputUsable(const std::string& value);
    // The message box, and the status line with the key and why.
    void ReportUnusable(const std::string& value, const std::string& box, const std::string& why);
    void EchoBlock();

    IServiceContext& m_Context;
    std::unique_ptr<IServiceInput> m_pInput;
    bool m_bPortEchoFailed = false;
    bool m_bNoNewBlocks = false;
    bool m_bStoryCut = false;
};
