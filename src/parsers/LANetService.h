#pragma once

#include "parsers/ZCZCNNNNService.h"

// The LA-Net wire: ZCZC messages mixed with UPI-style screens, each ended by EOT or ETX.
class CLANetService : public CZCZCNNNNService {
public:
    static constexpr int kScreenRows = 4;
    static constexpr int kScreenColumns = 80;

    explicit CLANetService(IServiceContext& context);

    int ParseStory() override;

    // A scratch copy of the story's first screen, from its STX: rows of at most 79 characters.
    char m_Screen[kScreenRows][kScreenColumns] = {};

private:
    void CopyScreen(std::string_view fromStx);
};
