#pragma once
// A whole PDF from its objects, for tests that need a PDF of a given shape:
// object N is objects[N - 1], each where the cross-reference table says.

#include <cstdio>
#include <string>
#include <vector>

namespace testpdf {

// trailerEntries go into the trailer beside /Size and /Root 1 0 R.
inline std::string PdfOf(const std::vector<std::string>& objects, const std::string& trailerEntries = "")
{
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n" + object + "\nendobj\n";
    }
    const std::size_t table = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R" +
           (trailerEntries.empty() ? "" : " " + trailerEntries) + " >>\nstartxref\n" + std::to_string(table) +
           "\n%%EOF\n";
}

} // namespace testpdf
