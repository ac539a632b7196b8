#include "capture/AlarmService.h"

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
    if (!CFileWireService::ReadStory(ppRaw, pnRaw))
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
    if (!m_bEnabled || !m_bPulsing)
        return;
    if (++m_nPulseTicks >= m_nPulseLength) {
        m_AlarmPort->SetDtrControl(1);
        m_bPulsing = false;
    }
}
