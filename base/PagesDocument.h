#pragma once
// The pages document pdftohtml writes and the splitter reads: the marks on
// which the two agree.

#include <string_view>

// Opens the page of the book's outline, which the splitter leaves out of
// the parts (it compares without regard to case).
inline constexpr std::string_view kOutlinePageHeading = "<a name=\"outline\"></a><h1>Document Outline</h1>";
// The class of a page separator ("<hr class=\"pagebreak\"/>") where the
// book asks for a new page: the next page starts a new part.
inline constexpr std::string_view kPageBreakClassName = "pagebreak";
