#pragma once
// A testing protocol of any number of rows, line for line as the program writes it (header
// lines, two lines per attempt, the closing line; windows-1251, CR LF). Shared by the page
// view's tests and its benchmark.

#include "common/Cp1251.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace qv::fixture {

inline std::string ProtocolPage(int rows) {
    static constexpr std::array<std::string_view, 8> Surnames = {
        "Иванов",  "Петрова", "Сидоров",  "Кузнецова",
        "Смирнов", "Попова",  "Васильев", "Новикова-Соколова"};
    static constexpr std::array<std::string_view, 6> Names = {"Иван", "Мария",   "Пётр Алексеевич",
                                                              "Анна", "Дмитрий", "Екатерина"};
    static constexpr std::array<std::string_view, 4> Disciplines = {
        "Информатика", "Физика", "История России", "Основы безопасности жизнедеятельности"};
    static constexpr std::array<std::string_view, 4> Marks = {"2", "3", "4", "5"};
    const auto line = [](std::string& page, std::string_view utf8) {
        page += Utf8ToCp1251(utf8);
        page += "\r\n";
    };
    std::string page;
    page.reserve(static_cast<size_t>(rows) * 150 + 1000);
    line(page, R"(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0 Transitional//EN">)");
    line(page, "<html><head><title>Untitled</title>");
    line(page, R"(<meta http-equiv="Content-Type" content="text/html; charset=windows-1251">)");
    line(page, "</head>");
    line(page, R"(<body bgcolor="DDDDDD" text="black" background="file://gray2.jpg">)");
    line(page, R"(<H1 align="center">Результаты тестирования:</H1>)");
    line(page, "<TABLE BORDER BORDERCOLOR=Black>");
    line(page, R"(<TR BGCOLOR="#EEEEFF">)");
    for (const char* title : {"Тестируемый(ая)", "Группа", "Дисциплина", "Дата сдачи",
                              "Время сдачи", "Набрано процентов", "Оценка"})
        line(page, std::string("<TD><b>") + title + "</b></TD>");
    for (int i = 0; i < rows; ++i) {
        const std::string name = std::string(Surnames[i % Surnames.size()]) + " " +
                                 std::string(Names[(i / 8) % Names.size()]);
        const std::string group = std::to_string(5 + i % 7) + (i % 2 == 0 ? "А" : "Б");
        const std::string date =
            std::to_string(10 + i % 18) + "." + (i % 3 == 0 ? "09" : "10") + ".2024";
        const std::string time = std::to_string(8 + i % 9) + ":" + std::to_string(10 + i % 50) +
                                 ":" + std::to_string(10 + (i * 7) % 50);
        const int percent = (i * 37) % 10001;
        const std::string percentText =
            std::to_string(percent / 100) + "," + std::to_string(10 + percent % 90);
        line(page, "<tr><td>" + name + "<td>" + group + "<td>" +
                       std::string(Disciplines[i % Disciplines.size()]) + "<td>" + date + "<td>" +
                       time);
        line(page, "<td>" + percentText + "<td>" + std::string(Marks[i % Marks.size()]));
    }
    line(page, "</table></body></html>");
    return page;
}

// A protocol file of `rows` rows (a multiple of 1000): the rows of ProtocolPage(1000) over and
// over, written by chunks, so that a protocol of a million rows is made in a moment.
inline void WriteBigProtocol(const std::filesystem::path& path, int rows) {
    const std::string page = ProtocolPage(1000);
    const std::string closing = "</table></body></html>\r\n";
    const std::size_t firstRow = page.find("<tr><td>");
    const std::string_view chunk =
        std::string_view(page).substr(firstRow, page.size() - closing.size() - firstRow);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << std::string_view(page).substr(0, firstRow);
    for (int k = 0; k < rows / 1000; ++k)
        out << chunk;
    out << closing;
}

} // namespace qv::fixture
