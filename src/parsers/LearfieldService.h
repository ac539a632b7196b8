#pragma once
#include "capture/ComWireService.h"
#include "platform/File.h"

// The Learfield wire 5: "PRODUCT ID:n" names the story; its headline is record n of "$learfld.id".
class CLearfieldService : public CComWireService {
public:
    static constexpr const char* kIdFileName = "$learfld.id";

    explicit CLearfieldService(IServiceContext& context);

    int ParseStory() override;
    // Priority, category and slug of product `id`.
    void SetProductInfo(unsigned id);

    bool IsIdFileOpen() const { return m_IdFile.IsOpen(); }

private:
    // The headline file in the base folder, open for the service's life.
    platform::File m_IdFile;
};
