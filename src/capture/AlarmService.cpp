#include "capture/AlarmService.h"

#include "capture/ServiceContext.h"

CAlarmService::CAlarmService(IServiceContext& context)
    : CFileWireService(context), m_AlarmPort(std::make_unique<CComPort>()) {
    // Nobody reads what arrives on the alarm line.
    m_AlarmPort->SetInputFifoLimit(1);
}

bool CAlarmService::OpenPort(int port) {
    m_AlarmPort->Open(port, 9600, 0, 1, 8);
    m_AlarmPort->StartReading();
    return m_AlarmPort->IsOpen();
}

bool CAlarmService::ReadStory(const std::uint8_t** ppRaw, int* pnRaw) {
    // An alarm is never lost to a file that will not go: its story comes once and the alarm
    // sounds, and the file is reported as stuck like any other.
    if (!ReadFolderStory(ppRaw, pnRaw, true))
        return false;
    TriggerAlarm();
    return true;
}

void CAlarmService::TriggerAlarm() {
    if (!m_bEnabled)
        return;
    m_AlarmPort->SetDtrControl(0);
    m_nPulseTicks = 0;
    m_bPulsing = true;
}

void CAlarmService::OnTimerTick() {
    if (!m_bEnabled)
        return;
    m_AlarmPort->KeepOpen(Context().StatusLog(), "Alarm");
    if (!m_bPulsing)
        return;
    if (++m_nPulseTicks >= m_nPulseLength) {
        m_AlarmPort->SetDtrControl(1);
        m_bPulsing = false;
    }
}
