// The whole page view on arbitrary bytes: parse, build, lay out at a window's width, paint the
// top and the bottom of the page, and paginate it on A4 paper. It must end, and quickly: a page
// that takes long is a finding (scripts/fuzz.sh sets a low time limit per input).

#include "htmlview/ui/THtmlView.h"
#include "htmlview/ui/TPageRecorder.h"

#include <QApplication>
#include <QScrollBar>

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qv::THtmlView view;
    view.resize(600, 400);
    view.LoadFromString(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)view.grab();
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    (void)view.grab();
    // A4 at the view's own 96 pixels per inch.
    qv::TPageRecorder recorder(QSize(794, 1123), QPoint(0, 0), 96, 96);
    (void)view.FormatPages(recorder);
    return 0;
}
