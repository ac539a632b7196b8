#include "capture/FolderRounds.h"

#include <algorithm>
#include <climits>
#include <unordered_set>
#include <utility>

#include "capture/ComWireService.h"
#include "capture/FolderNames.h"
#include "platform/Clock.h"

CFolderRounds::CFolderRounds(std::unique_ptr<IFolderAccess> access)
    : m_Access(std::move(access)), m_strShownFolder(m_Access->Shown()) {
    m_Access->SayLinesTo([this](const std::string& line) { AddLine(line); });
}

// --- the worker's side ---

void CFolderRounds::Round(const FolderRoundAsk& ask) {
    if (m_bClosing) {
        m_bRoundAsked = false;
        return;
    }
    ++m_nRound;
    m_Rules = ask.choice;
    m_bPassedOver = false;
    m_bListedNow = false;
    // Ends whose look or delete failed go first: their files may be gone before the listing.
    TryPendingSettles(ask.service);

    m_nPollsSinceListing = ask.polls > INT_MAX - m_nPollsSinceListing ? INT_MAX : m_nPollsSinceListing + ask.polls;
    const bool blockWaits = m_bBlockWaits.load();
    // While a backlog drains its files come from the last listing. Idle, every round lists: it
    // counts passes, or ends an idle wait.
    const bool list = !m_bListed || m_bIdle || m_nPollsSinceListing >= ask.choice.idleLimit ||
                      (!m_Continued && !HasReadyFile(ask.choice, NotNow(ask)));
    if (list)
        List(ask);

    std::optional<FolderBlock> block;
    bool nothingToRead = false;
    // The next block is read while the tick still feeds the one before, so a backlog drains at a
    // file a poll. Not after a listing that failed: it says nothing of the folder.
    if ((!list || m_bListedNow) && !blockWaits) {
        if (m_Continued)
            block = ReadNextBlock(ask);
        else
            block = ReadReadyFile(ask, NotNow(ask));
        nothingToRead = !block && !m_Continued && m_bIdle;
    }

    if (block) {
        std::lock_guard lock(m_Lock);
        m_ReadyBlock = std::move(block);
        m_bBlockWaits = true;
    }
    m_bNothingToRead = nothingToRead;
    PlanNextRound();
    // Last: the tick asks again only once it sees what this round planned.
    m_bRoundAsked = false;
}

void CFolderRounds::List(const FolderRoundAsk& ask) {
    const std::vector<FolderEntry>* files = m_Access->List(KnownFiles(ask));
    if (files == nullptr) {
        // No answer is no empty folder: every entry, and the file in hand, stays as it was. A
        // listing the close cut short says nothing of the folder.
        if (!m_bClosing && m_ListFailing.Failed(m_Access->Failure()))
            AddLine(ask.service + " cannot list its folder " + m_strShownFolder + ": " + m_Access->Failure());
        return;
    }
    if (m_ListFailing.Worked())
        AddLine(ask.service + " lists its folder " + m_strShownFolder + " again");
    m_bListed = true;
    m_bListedNow = true;
    m_nPollsSinceListing = 0;
    m_PassedOver.clear();
    Scan(ask, *files);
    m_Backlog.See(ask.choice, m_ScanTwiceFiles, platform::Clock().MonotonicMs(), ask.service, m_strShownFolder,
                  [this](const std::string& line) { AddLine(line); });
}

std::vector<std::string> CFolderRounds::NotNow(const FolderRoundAsk& ask) const {
    // A file in hand may be read again from its start only once every byte of it was fed.
    std::vector<std::string> notNow = ask.drained ? std::vector<std::string>{} : ask.inHand;
    // Files whose read failed wait out their turn; the others go first meanwhile.
    m_ReadRetries.AddWaiting(m_nRound, notNow);
    notNow.insert(notNow.end(), m_PassedOver.begin(), m_PassedOver.end());
    return notNow;
}

bool CFolderRounds::HasReadyFile(const FolderChoiceRules& rules, const std::vector<std::string>& notNow) const {
    if (!rules.captureEnabled || !rules.wireFileOpen)
        return false;
    return std::any_of(m_ScanTwiceFiles.begin(), m_ScanTwiceFiles.end(), [&](const tagSCAN_TWICE_FILES& entry) {
        return !entry.bTaken && entry.nPasses > rules.minPasses &&
               std::find(notNow.begin(), notNow.end(), entry.strName) == notNow.end();
    });
}

FolderKnown CFolderRounds::KnownFiles(const FolderRoundAsk& ask) const {
    // Only plain files: a companion or the files an item names are looked at with their file.
    if (!ask.scan.captureEnabled || ask.scan.files != FolderFiles::Plain)
        return {};
    std::unordered_set<std::string> ready;
    for (const tagSCAN_TWICE_FILES& entry : m_ScanTwiceFiles) {
        if (!entry.bTaken && entry.nPasses > ask.choice.minPasses && !m_ReadRetries.Failing(entry.strName))
            ready.insert(entry.strName);
    }
    if (ready.empty())
        return {};
    return [ready = std::move(ready)](const std::string& name) { return ready.count(name) != 0; };
}

void CFolderRounds::PlanNextRound() {
    const int limit = std::max(m_Rules.idleLimit, 1);
    const auto after = [&](int polls) { return std::max(1, limit - std::min(polls, limit)); };
    std::vector<std::string> notNow;
    m_ReadRetries.AddWaiting(m_nRound, notNow);
    notNow.insert(notNow.end(), m_PassedOver.begin(), m_PassedOver.end());
    const bool more = m_Continued.has_value() || HasReadyFile(m_Rules, notNow);
    const bool counting = std::any_of(m_ScanTwiceFiles.begin(), m_ScanTwiceFiles.end(), [&](const tagSCAN_TWICE_FILES& entry) {
        return !entry.bTaken && entry.nPasses <= m_Rules.minPasses;
    });
    int rest = 1;
    bool afterBlock = false;
    if (m_bBlockWaits && more) {
        // A backlog drains: its next file once the tick takes this block, the next listing at the
        // end of an idle wait.
        afterBlock = true;
        rest = after(m_nPollsSinceListing);
    } else if (more || counting || m_bPassedOver || !m_PendingSettles.empty() || m_ReadRetries.AnyFailing()) {
        rest = 1;
    } else if (m_bIdle) {
        rest = after(m_nIdleTicks);
    } else {
        // The ready files are used up: the folder is looked at again an idle wait after it was
        // listed, as when a choice finds nothing.
        rest = after(m_nPollsSinceListing);
    }
    m_nRestPolls = rest;
    m_bRoundAfterBlock = afterBlock;
}

void CFolderRounds::Scan(const FolderRoundAsk& ask, const std::vector<FolderEntry>& files) {
    for (tagSCAN_TWICE_FILES& entry : m_ScanTwiceFiles)
        entry.bNotSeen = 1;
    // No entry came or went since a round that left the list empty: the folder holds no file the
    // list file could tell anything of, whatever another station wrote into it.
    m_bQuietPoll = m_bListQuiet && m_Access->ListedAgain();
    const auto found = std::find_if(files.begin(), files.end(), [](const FolderEntry& file) {
        return file.kind == FolderEntry::Kind::File && file.name == kScanTwiceListName;
    });
    const FolderEntry* listFile = found == files.end() ? nullptr : &*found;
    m_bListListed = listFile != nullptr;
    // The list file as this input last wrote it holds what the list held then: nothing new.
    if (ask.scanTwice && m_ScanTwiceFiles.empty() && !m_bQuietPoll && listFile != nullptr &&
        !m_ListWritten.IsOurs(listFile->version))
        m_Access->ReadList(m_ScanTwiceFiles);

    m_Index.Build(m_ScanTwiceFiles);
    bool unlooked = false;
    for (const FolderEntry& file : files) {
        if (IsSkippedFolderName(file.name, ask.filterLimitExtensions))
            continue;
        // Sent in a command, such a name could also end it early.
        if (!IsStorableName(file.name)) {
            m_SkippedNames.Skip(m_strShownFolder, file.name, "name cannot be stored");
            continue;
        }
        if (file.kind == FolderEntry::Kind::Folder)
            continue;
        if (file.kind == FolderEntry::Kind::Unlooked) {
            // No answer about it: its entry stays as it was, neither counted nor gone.
            unlooked = true;
            if (tagSCAN_TWICE_FILES* entry = m_Index.Find(m_ScanTwiceFiles, file.name))
                entry->bNotSeen = 0;
            if (!m_bClosing && m_LookFailing.Failed(m_Access->Failure()))
                AddLine(ask.service + " cannot look at " + m_strShownFolder + ShownName(file.name) + ": " + m_Access->Failure());
            continue;
        }
        if (file.kind == FolderEntry::Kind::Other) {
            m_SkippedNames.Skip(m_strShownFolder, file.name, "not a regular file");
            continue;
        }
        if (file.kind == FolderEntry::Kind::Known) {
            if (tagSCAN_TWICE_FILES* entry = m_Index.Find(m_ScanTwiceFiles, file.name))
                SeeKnownFile(ask, *entry);
            continue;
        }
        SeeFile(ask, file);
    }
    m_SkippedNames.EndScan();
    if (!unlooked && m_LookFailing.Worked())
        AddLine(ask.service + " can look at the files of its folder " + m_strShownFolder + " again");
    std::erase_if(m_ScanTwiceFiles, [](const tagSCAN_TWICE_FILES& entry) { return entry.bNotSeen != 0; });
    m_ReadRetries.KeepListed(m_ScanTwiceFiles);
    m_Access->EndScan();
    m_ListFileNow.reset();
    if (listFile != nullptr)
        m_ListFileNow = listFile->version;
}

void CFolderRounds::SeeFile(const FolderRoundAsk& ask, const FolderEntry& file) {
    const bool inHand = std::find(ask.inHand.begin(), ask.inHand.end(), file.name) != ask.inHand.end();
    tagSCAN_TWICE_FILES& entry = SeeFolderFile(
        ask.scan, m_ScanTwiceFiles, m_Index,
        {file.name, file.version.size, file.version.time, m_Access->Companion(ask.scan, file), inHand},
        {[this](const std::string& name) { return m_Access->Remove(name); },
         [this](const std::string& name) { return m_Access->ReferencesReady(name); }});
    entry.seen = file.version;
    entry.bReadOnly = file.readOnly ? 1 : 0;
}

void CFolderRounds::SeeKnownFile(const FolderRoundAsk& ask, tagSCAN_TWICE_FILES& entry) {
    // As the last look found it: one more unchanged pass.
    const std::string name = entry.strName;
    const bool inHand = std::find(ask.inHand.begin(), ask.inHand.end(), name) != ask.inHand.end();
    SeeFolderFile(ask.scan, m_ScanTwiceFiles, m_Index, {name, entry.nSize, entry.tTime, std::nullopt, inHand},
                  {[this](const std::string& file) { return m_Access->Remove(file); },
                   [this](const std::string& file) { return m_Access->ReferencesReady(file); }});
}

std::optional<FolderBlock> CFolderRounds::ReadReadyFile(const FolderRoundAsk& ask, std::vector<std::string> notNow) {
    // One the folder cannot tell apart yet, or one that changed or went since the listing it was
    // chosen from, is passed over while the next one goes first, until a later listing.
    bool later = false;
    std::optional<FolderBlock> block;
    while (tagSCAN_TWICE_FILES* chosen =
               PickReadyFile(ask.choice, m_strShownFolder, m_ScanTwiceFiles, m_bIdle, m_nIdleTicks, ask.polls,
                             m_bWireFileClosedReported, [this](const std::string& line) { AddLine(line); }, notNow)) {
        m_bPassOver = false;
        block = ReadChosenFile(ask, *chosen);
        if (!m_bPassOver)
            break;
        later = true;
        notNow.push_back(chosen->strName);
        m_PassedOver.push_back(chosen->strName);
    }
    if (later) {
        m_bIdle = 0;
        m_bPassedOver = true;
    }
    return block;
}

std::optional<FolderBlock> CFolderRounds::ReadChosenFile(const FolderRoundAsk& ask, tagSCAN_TWICE_FILES& entry) {
    // A read-only file stays, taken until it changes, as a file that cannot be opened for writing.
    if (entry.bReadOnly) {
        entry.bTaken = 1;
        return std::nullopt;
    }
    // A file that must stay unchanged for some scans is not read as it changes; without that
    // wait it is read as it is when opened.
    FolderRead read{entry.strName, entry.seen, false, 0, CComWireService::kInputBufferSize, ask.choice.minPasses <= 0};
    std::string bytes;
    switch (m_Access->Read(read, bytes)) {
    case IFolderAccess::ReadResult::InUse:
        // Its writer may close it without another write: it gets a fresh round of unchanged
        // passes, and the others go first.
        entry.nPasses = 1;
        m_bPassOver = !m_bListedNow;
        return std::nullopt;
    case IFolderAccess::ReadResult::Changed:
        CountAgain(entry.strName, read.version);
        // Chosen from an earlier listing: the next one looks at it again.
        m_bPassOver = !m_bListedNow;
        return std::nullopt;
    case IFolderAccess::ReadResult::Later:
        m_bPassOver = true;
        return std::nullopt;
    case IFolderAccess::ReadResult::Gone:
        // Chosen from an earlier listing: the next one tells what became of it.
        if (!m_bListedNow) {
            m_bPassOver = true;
            return std::nullopt;
        }
        ReadFailed(ask.service, entry.strName);
        return std::nullopt;
    case IFolderAccess::ReadResult::Failed:
        ReadFailed(ask.service, entry.strName);
        return std::nullopt;
    case IFolderAccess::ReadResult::TooBig:
        // It would bring as much again at every try: it stays, taken until its listing changes.
        entry.bTaken = 1;
        AddLine("File " + m_strShownFolder + ShownName(entry.strName) + " left in the folder: its download brought more" +
                (entry.seen.size >= 0 ? " than its listed size" : " than any file listed without a size may"));
        return std::nullopt;
    case IFolderAccess::ReadResult::Read:
        break;
    }
    ReadWorked(ask.service, entry.strName);
    entry.bTaken = 1;
    // Counted from here on as it was read, so its next scan finds it unchanged.
    entry.seen = read.version;
    entry.nSize = read.version.size;
    entry.tTime = read.version.time;
    entry.bUnstored = 1;
    return BlockOf(read, std::move(bytes));
}

FolderBlock CFolderRounds::BlockOf(const FolderRead& read, std::string bytes) {
    const std::int64_t next = read.offset + static_cast<std::int64_t>(bytes.size());
    // A full block of a file that holds more: the rest comes in the blocks after it.
    const bool last = bytes.size() < read.max || (read.version.size >= 0 && next >= read.version.size);
    m_Continued.reset();
    if (!last)
        m_Continued = Continued{read.name, read.version, read.readOnly, next};
    return FolderBlock{read.name, read.version, std::move(bytes), read.offset, last, false};
}

std::optional<FolderBlock> CFolderRounds::ReadNextBlock(const FolderRoundAsk& ask) {
    const Continued at = *m_Continued;
    m_Continued.reset();
    FolderRead read{at.name, at.version, at.readOnly, at.offset, CComWireService::kInputBufferSize,
                    ask.choice.minPasses <= 0};
    std::string bytes;
    switch (m_Access->Read(read, bytes)) {
    case IFolderAccess::ReadResult::Read:
        ReadWorked(ask.service, at.name);
        if (tagSCAN_TWICE_FILES* entry = FindScanTwiceEntry(m_ScanTwiceFiles, at.name)) {
            entry->seen = read.version;
            entry->nSize = read.version.size;
            entry->tTime = read.version.time;
        }
        return BlockOf(read, std::move(bytes));
    case IFolderAccess::ReadResult::Changed:
    case IFolderAccess::ReadResult::InUse:
        // Its first blocks are no longer the file: it is read again from its start once it
        // settles, and what of it is in hand is dropped then.
        AddLine("File " + m_strShownFolder + ShownName(at.name) + " changed while it was read: it is read again");
        CountAgain(at.name, read.version);
        break;
    case IFolderAccess::ReadResult::Failed:
    case IFolderAccess::ReadResult::Gone:
        // Read again from its start at a later round, as a file that changed.
        ReadFailed(ask.service, at.name);
        CountAgain(at.name, at.version);
        break;
    case IFolderAccess::ReadResult::TooBig:
    case IFolderAccess::ReadResult::Later:
        AddLine("File " + m_strShownFolder + ShownName(at.name) + " could not be read to its end: left in the folder");
        break;
    }
    return FolderBlock{at.name, at.version, {}, at.offset, true, true};
}

void CFolderRounds::CountAgain(const std::string& name, const FolderVersion& now) {
    tagSCAN_TWICE_FILES* entry = FindScanTwiceEntry(m_ScanTwiceFiles, name);
    if (entry == nullptr)
        return;
    entry->seen = now;
    entry->nSize = now.size;
    entry->tTime = now.time;
    entry->bTaken = 0;
    entry->bUnstored = 0;
    entry->nPasses = 1;
}

void CFolderRounds::ReadFailed(const std::string& service, const std::string& name) {
    if (!m_bClosing && m_ReadRetries.Failed(name, m_nRound))
        AddLine(service + " cannot read " + m_strShownFolder + ShownName(name) + ": " + m_Access->Failure());
}

void CFolderRounds::ReadWorked(const std::string& service, const std::string& name) {
    if (m_ReadRetries.Worked(name))
        AddLine(service + " can read the files of its folder " + m_strShownFolder + " again");
}

void CFolderRounds::ReadAgain(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (tagSCAN_TWICE_FILES* entry = FindScanTwiceEntry(m_ScanTwiceFiles, name)) {
            entry->bTaken = 0;
            entry->bUnstored = 0;
        }
    }
    PlanNextRound();
}

void CFolderRounds::TryPendingSettles(const std::string& service) {
    std::vector<PendingSettle> pending;
    pending.swap(m_PendingSettles);
    for (PendingSettle& end : pending) {
        // A delete that failed waits out its turn, but for the close's last try.
        const bool waits = !m_bClosing && m_DeleteRetries.Waits(end.name, m_nRound);
        if (waits || !TrySettle(service, end.name, end.version))
            m_PendingSettles.push_back(std::move(end));
    }
}

void CFolderRounds::Settle(const std::string& service, const std::string& name, const FolderVersion& version) {
    // At the close, the ends that waited are tried once more first.
    if (m_bClosing)
        TryPendingSettles(service);
    if (!TrySettle(service, name, version))
        m_PendingSettles.push_back({name, version});
    // A file put under the name since counts its passes from now.
    PlanNextRound();
}

void CFolderRounds::FinishBy(std::uint64_t deadlineMs) {
    m_bClosing = true;
    m_Access->FinishBy(deadlineMs);
}

bool CFolderRounds::TrySettle(const std::string& service, const std::string& name, const FolderVersion& version) {
    // One more look at the name: a feed may have put a new file under it.
    const FolderLook now = m_Access->LookAgain(name, version);
    if (now == FolderLook::Later)
        return false;
    if (now == FolderLook::Failed) {
        // Neither there nor gone: the file stays, and the look is tried again next round.
        if (!m_bClosing && m_LookFailing.Failed(m_Access->Failure()))
            AddLine(service + " cannot look at " + m_strShownFolder + ShownName(name) + ": " + m_Access->Failure());
        return false;
    }
    if (m_LookFailing.Worked())
        AddLine(service + " can look at the files of its folder " + m_strShownFolder + " again");
    FileUnderName under = now == FolderLook::Absent ? FileUnderName::Gone
                          : now == FolderLook::Same ? FileUnderName::Same
                                                    : FileUnderName::Replaced;
    // The entry already counts the file that replaced this one (it may be read by now): this
    // version is simply gone.
    const tagSCAN_TWICE_FILES* entry = FindScanTwiceEntry(m_ScanTwiceFiles, name);
    if (under == FileUnderName::Replaced && entry != nullptr && !entry->seen.SameVersion(version))
        under = FileUnderName::Gone;
    if (under != FileUnderName::Same)
        m_DeleteRetries.Forget(name);
    const bool done = SettleFolderFile(m_ScanTwiceFiles, name, under, [&] {
        m_bDeleteFailed = !m_Access->Remove(name);
        return !m_bDeleteFailed;
    });
    if (!done) {
        // It stays taken, and its delete is tried again until it is gone; the close counts it
        // among the files it leaves.
        if (!m_bClosing && m_DeleteRetries.Failed(name, m_nRound))
            AddLine(service + " cannot delete " + m_strShownFolder + ShownName(name) + ": " + m_Access->Failure());
        return false;
    }
    if (under == FileUnderName::Same && m_DeleteRetries.Worked(name))
        AddLine(service + " can delete the files of its folder " + m_strShownFolder + " again");
    ++m_nSettlesDone;
    return true;
}

void CFolderRounds::WriteScanTwiceList() {
    std::string text = ScanTwiceListText(m_ScanTwiceFiles);
    if (m_bQuietPoll && text.empty())
        return;
    // A list unchanged over the file this input wrote is not written again: an idle folder
    // costs one listing a round.
    if (m_ListWritten.Holds(text, [this] { return m_ListFileNow ? &*m_ListFileNow : nullptr; })) {
        m_bListQuiet = text.empty();
        return;
    }
    WriteList(std::move(text));
}

void CFolderRounds::WriteList(std::string text) {
    const bool written = m_Access->WriteList(text, m_bListListed);
    m_bListQuiet = written && text.empty();
    m_bListListed = written;
    m_ListWritten.Wrote(std::move(text), written);
}

void CFolderRounds::AddLine(std::string line) {
    std::lock_guard lock(m_Lock);
    m_Lines.push_back(std::move(line));
    m_bLinesWaiting = true;
}

// --- the tick's side ---

std::vector<std::string> CFolderRounds::TakeLines() {
    if (!m_bLinesWaiting.load())
        return {};
    std::lock_guard lock(m_Lock);
    m_bLinesWaiting = false;
    return std::exchange(m_Lines, {});
}

std::optional<FolderBlock> CFolderRounds::TakeBlock() {
    if (!m_bBlockWaits.load())
        return std::nullopt;
    std::lock_guard lock(m_Lock);
    m_bBlockWaits = false;
    return std::exchange(m_ReadyBlock, std::nullopt);
}

bool CFolderRounds::AskRound() { return !m_bRoundAsked.exchange(true); }

bool CFolderRounds::RoundAsked() const { return m_bRoundAsked.load(); }

bool CFolderRounds::NothingToRead() { return m_bNothingToRead.load() && !m_bBlockWaits.load(); }
