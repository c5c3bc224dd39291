#pragma once
// Pages a careless paste can produce, which once froze the page view for seconds or minutes.
// Shared by the page view's benchmark, its tests and the fuzz seeds (windows-1251 bytes).

#include <string>
#include <vector>

namespace qv::fixture {

struct HostilePage {
    const char* name;
    std::string body; // what stands between <body> and </body>
};

inline std::string Repeat(const std::string& piece, int times) {
    std::string text;
    text.reserve(piece.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// An ordinary two-column answer table whose second cell holds content.
inline std::string InAnswerTable(const std::string& content) {
    return "<table cellpadding=5><tr><td><input type=checkbox name=ans value=1></td><td>" +
           content +
           "</td></tr><tr><td><input type=checkbox name=ans value=2></td><td>x</td>"
           "</tr></table>";
}

inline std::vector<HostilePage> HostilePages() {
    return {
        {"wide_colspans", "<table border=1><tr>" + Repeat("<td colspan=100>a", 6) +
                              Repeat("<tr>" + Repeat("<td>b", 8), 6) + "</table>"},
        {"tall_rowspans",
         "<table border=1>" + Repeat("<tr><td rowspan=5000>x<td>y", 50) + "</table>"},
        {"taller_rowspans",
         "<table border=1>" + Repeat("<tr><td rowspan=5000>x<td>y", 400) + "</table>"},
        {"wide_row", "<table><tr>" + Repeat("<td><p>x</p>", 400) + "</table>"},
        {"long_list", "<ul>" + Repeat("<li>x", 4000) + "</ul>"},
        {"long_word", std::string(800'000, '\xC0')},
        {"check_boxes", Repeat("<input type=checkbox>", 20'000)},
        {"entities", Repeat("&nbsp;&#1040;&amp;", 200'000)},
        {"paragraphs_in_answer", InAnswerTable(Repeat("<p>x</p>", 800))},
        {"check_boxes_in_table", InAnswerTable(Repeat("<input type=checkbox>", 4000))},
        {"images_in_table", InAnswerTable(Repeat("<img src=none.gif>", 4000))},
        {"unclosed_in_cell", InAnswerTable(Repeat("<div><span><a>x", 3000))},
        {"many_attributes", "<p " + Repeat("a=1 ", 40'000) + ">x</p>"},
        {"rowspan_stair",
         "<table border=1>" + Repeat("<tr><td colspan=100 rowspan=5>x", 1000) + "</table>"},
        // Grids far larger than the cells present: rows of one cell beside one row of hundreds.
        {"rowspan_stair_beside_wide_row", "<table border=1>" +
                                              Repeat("<tr><td colspan=100 rowspan=5>x", 200) +
                                              "<tr>" + Repeat("<td><p>x</p>", 300) + "</table>"},
        {"colspans_beside_wide_row", "<table border=1>" + Repeat("<tr><td colspan=300>x", 200) +
                                         "<tr>" + Repeat("<td>x", 300) + "</table>"},
        {"short_rows_beside_wide_row", "<table border=1>" + Repeat("<tr><td><p>x</p>", 200) +
                                           "<tr>" + Repeat("<td><p>x</p>", 300) + "</table>"},
    };
}

inline std::string HostileDocument(const HostilePage& page) {
    return "<html><body>" + page.body + "</body></html>";
}

} // namespace qv::fixture
