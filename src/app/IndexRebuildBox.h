#pragma once
#include "app/Controls.h"
#include "platform/DialogView.h"
#include "wirefile/IndexRebuildNotice.h"

namespace app {

// The window's "Index Rebuild :" static: "No" once the wire file's index checked out, "Yes" as a
// rebuild begins, whether the start-up or a reopen of the wire file checked it.
class IndexRebuildBox : public IIndexRebuildNotice {
public:
    explicit IndexRebuildBox(platform::IDialogView& view) : m_View(view) {}

    void OnIndexRebuild(bool rebuilding) override {
        m_View.SetControlText(controls::kStaticIndexRebuild, rebuilding ? "Yes" : "No");
    }

private:
    platform::IDialogView& m_View;
};

} // namespace app
