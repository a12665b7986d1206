#include "pipeline/ZazoVaviCore.h"

// Convert and OnToolOutput, the conversion itself, live with the pipeline.

ZazoVaviCore::~ZazoVaviCore()
{
    StopAndWait();
}
