#pragma once
#include <memory>

#include "capture/ComPort.h"
#include "capture/FileWireService.h"

// The Alarm folder: every file is a story, as in TXT2BRW, and every story also drops the DTR
// line of the alarm port for four timer ticks.
class CAlarmService : public CFileWireService {
public:
    static constexpr int kPulseLength = 4;

    explicit CAlarmService(IServiceContext& context);

    // 9600 baud, no parity, one stop bit, 8 data bits; true when the port opened (DTR is then high).
    bool OpenPort(int port);
    void Enable() { m_bEnabled = true; }
    void Disable() { m_bEnabled = false; }
    bool IsEnabled() const { return m_bEnabled; }
    bool IsPulsing() const { return m_bPulsing; }

    bool ReadStory(const std::uint8_t** ppRaw, int* pnRaw) override;
    // Drops DTR and starts the count; a story during a pulse starts it again.
    void TriggerAlarm();
    // Every 250 ms tick: keeps the alarm port open (a lost line is opened again) and raises DTR
    // again once the pulse has lasted its ticks.
    void OnTimerTick();

private:
    std::unique_ptr<CComPort> m_AlarmPort;
    bool m_bEnabled = false;
    bool m_bPulsing = false;
    int m_nPulseTicks = 0;
    int m_nPulseLength = kPulseLength;
};
