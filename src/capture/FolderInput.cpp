#include "capture/FolderInput.h"

#include <climits>
#include <cstring>

#include "capture/ComWireService.h"
#include "capture/ServiceContext.h"
#include "capture/TakeAudio.h"
#include "foundation/StatusLog.h"

CFolderInput::CFolderInput(CComWireService& service, std::unique_ptr<IFolderAccess> access)
    : m_pRounds(std::make_shared<CFolderRounds>(std::move(access))),
      m_Service(service),
      m_strShownFolder(m_pRounds->ShownFolder()),
      m_Worker(service.Context().Workers(), m_pRounds->Access().WorkQueue()) {}

// The log may be going with the station: what the worker said last stays unsaid.
CFolderInput::~CFolderInput() { m_Worker.Stop(kStopWaitMs); }

std::string CFolderInput::ServiceName() const { return "Service" + std::to_string(m_Service.m_nServiceNumber); }

IServiceInput::BlockRead CFolderInput::ReadBlock(std::time_t now) {
    m_Service.SetLastCheckedNow(now);
    SettleBlock();
    LogWorkerLines();

    // Only a drained block takes the next one, and nothing refills it meanwhile.
    bool fresh = false;
    const bool drained = m_Service.m_nInputPos >= m_Service.m_nInputCount;
    if (drained) {
        m_Service.m_nInputPos = 0;
        m_Service.m_nInputCount = 0;
        std::optional<FolderBlock> block = m_pRounds->TakeBlock();
        m_bTookBlock = m_bTookBlock || block.has_value();
        fresh = TakeBlock(block);
    }

    if (!fresh && !m_Service.HasUnfedBytes() && !m_Service.m_bStoryComplete && m_Service.StoryUnderway() &&
        m_pRounds->NothingToRead())
        m_BlockFile.NameHeld(m_Service, m_strShownFolder);

    // Counted in polls, however long a round takes.
    if (m_nPollsSinceAsk < INT_MAX)
        ++m_nPollsSinceAsk;
    const bool due = !m_pRounds->RoundAsked() && (m_nPollsSinceAsk >= m_pRounds->RestPolls() ||
                                                  (m_bTookBlock && m_pRounds->RoundAfterBlock()));
    if (due && m_pRounds->AskRound()) {
        FolderRoundAsk ask;
        ask.scan = FolderScanRulesOf(m_Service);
        ask.choice = FolderChoiceRulesOf(m_Service);
        ask.filterLimitExtensions = m_Service.Context().Settings().m_bFilterLimitExtensions != 0;
        ask.scanTwice = m_Service.m_bScanTwice != 0;
        ask.polls = m_nPollsSinceAsk;
        ask.inHand = m_BlockFile.HeldNames();
        ask.drained = drained && !fresh;
        ask.service = ServiceName();
        m_nPollsSinceAsk = 0;
        m_bTookBlock = false;
        // The list file is written once the poll is over, after the deletes it may bring.
        m_bListDue = ask.scanTwice;
        m_Worker.Post([rounds = m_pRounds, ask = std::move(ask)] { rounds->Round(ask); });
    }
    return fresh ? BlockRead::New : BlockRead::Kept;
}

void CFolderInput::EndPoll() {
    // A story still in the buffer waits for the pipeline's word (StoryDone).
    if (!m_Service.m_bStoryComplete)
        SettleBlock();
    if (m_bListDue) {
        m_bListDue = false;
        m_Worker.Post([rounds = m_pRounds] { rounds->WriteScanTwiceList(); });
    }
}

void CFolderInput::StoryDone(bool kept) {
    m_BlockFile.StoryDone(kept, m_Service.HasUnfedBytes());
    SettleBlock();
}

bool CFolderInput::TakeBlock(std::optional<FolderBlock>& block) {
    if (!block)
        return false;
    if (block->broken) {
        m_BlockFile.Broken(block->name);
        return false;
    }
    if (block->offset == 0 && m_BlockFile.Holds(block->name)) {
        // The file is read again from its start (it changed, or a listing that failed let it
        // look new): what of its earlier read is still in the story under way goes first, or the
        // story would hold the file's tail followed by its own start. A story begun by an earlier
        // file keeps that file's part; a later file's bytes go with the cut, and it is read again.
        const int from = m_BlockFile.Forget(block->name);
        if (from >= 0 && !m_Service.m_bStoryComplete) {
            m_Service.DropStoryFrom(from);
            if (std::vector<std::string> cut = m_BlockFile.ForgetFrom(from); !cut.empty())
                m_Worker.Post([rounds = m_pRounds, cut = std::move(cut)] { rounds->ReadAgain(cut); });
        }
    }
    std::uint8_t* bytes = m_Service.InputBlock();
    std::memcpy(bytes, block->bytes.data(), block->bytes.size());
    m_Service.m_nInputCount = static_cast<int>(block->bytes.size());
    m_Service.m_nInputPos = 0;
    bytes[block->bytes.size()] = 0;
    if (m_Service.m_bTranslateTakeAudio)
        TranslateTakeAudio(m_Service, block->name);
    m_BlockFile.Hold(block->name, block->version, block->last, m_Service.m_nStoryLength);
    return true;
}

void CFolderInput::SettleBlock() {
    // A file with a story nowhere stays taken for this run, and the list file has it untaken for
    // the next start.
    for (auto& file : m_BlockFile.Release(m_Service, m_strShownFolder)) {
        m_pRounds->SettleAsked();
        m_Worker.Post([rounds = m_pRounds, service = ServiceName(), name = std::move(file.name), version = file.version] {
            rounds->Settle(service, name, version);
        });
    }
}

void CFolderInput::LogWorkerLines() {
    for (const std::string& line : m_pRounds->TakeLines())
        m_Service.Context().StatusLog().AddStatusLine(line, true);
}

bool CFolderInput::WaitIdle(std::uint32_t waitMs) {
    const bool idle = m_Worker.WaitIdle(waitMs);
    LogWorkerLines();
    return idle;
}

void CFolderInput::Stop() {
    CStatusLog& log = m_Service.Context().StatusLog();
    if (!m_Worker.Stop(kStopWaitMs))
        log.AddStatusLine(ServiceName() + " left its folder " + m_strShownFolder + " behind: a round of it did not end in time",
                          true);
    // What the worker said last still reaches the log.
    LogWorkerLines();
    if (const int left = m_pRounds->Unsettled(); left > 0)
        log.AddStatusLine(std::to_string(left) + (left == 1 ? " file" : " files") + " left on " + m_strShownFolder +
                              " for the next start: their stories are stored",
                          true);
}
