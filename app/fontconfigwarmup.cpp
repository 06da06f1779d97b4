#include "app/fontconfigwarmup.h"

#ifdef CORVEXA_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

void FontConfigWarmUp::readFontConfiguration() {
#ifdef CORVEXA_HAVE_FONTCONFIG
    // fontconfig sets up its default configuration once per process, safely
    // from any thread; Qt's font database then finds it ready.
    FcInit();
#endif
}

FontConfigWarmUp::FontConfigWarmUp(Work work)
    : m_thread(work) {}

FontConfigWarmUp::~FontConfigWarmUp() {
    wait();
}

void FontConfigWarmUp::wait() {
    if (m_thread.joinable())
        m_thread.join();
}
