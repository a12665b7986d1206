#include "engine/ZazoVaviCore.h"

ZazoVaviCore::~ZazoVaviCore()
{
    StopAndWait();
}

bool ZazoVaviCore::Convert(const std::string& /*sourcePath*/, const std::string& /*destinationPath*/)
{
    // The MOBI to EPUB pipeline is not built yet: every conversion fails.
    return false;
}

void ZazoVaviCore::OnToolOutput(const char* /*output*/)
{
}
