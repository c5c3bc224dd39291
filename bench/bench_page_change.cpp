// A page change as the examinee sees it: compose the page, load it into the view (as the main
// window does, after clearing it) and paint the window once, for the next question (20 answers),
// the welcome page and the result page at 1280 x 900; beside it, Qt's plain QTextBrowser showing
// the same bytes. Each figure is the median of the repetitions.

#include "common/Cp1251.h"
#include "htmlview/ui/THtmlView.h"
#include "platform/QtText.h"
#include "session/Pages.h"
#include "session/Random.h"
#include "session/vars.h"

#include <QApplication>
#include <QTextBrowser>

#include "QtBench.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace qv {
namespace {

constexpr QSize Window(1280, 900);

struct Station {
    Station() {
        base.Discipline = Utf8ToCp1251("Физика");
        for (int q = 1; q <= 2; ++q) {
            Question question;
            question.Text = Utf8ToCp1251("Какая из величин является <b>векторной</b>? Вопрос ") +
                            std::to_string(q);
            for (int a = 1; a <= 20; ++a)
                question.Answers.push_back(
                    {Utf8ToCp1251("Ответ номер ") + std::to_string(a) +
                         Utf8ToCp1251(": сила, приложенная к телу под углом к горизонту"),
                     a % 3 == 0, false});
            base.Questions.push_back(question);
        }
        examinee = {Utf8ToCp1251("Иванов Иван"), Utf8ToCp1251("11Б")};
        attempt.TestRunning = true;
        attempt.AskedCount = 2;
        attempt.CurrentQuestion = 1;
    }

    std::string NextQuestionPage() {
        attempt.CurrentQuestion = 3 - attempt.CurrentQuestion;
        return PageBytes(
            ComposeQuestionPage(base, examinee, attempt, settings, DrawAnswerOrder(random, 20)));
    }

    QuestionBase base;
    Examinee examinee;
    TestAttempt attempt;
    Settings settings;
    ClockRandom random;
};

std::string WelcomePage() {
    return PageBytes(ComposeWelcomePage());
}

std::string ResultPage() {
    static const Examinee examinee{Utf8ToCp1251("Иванов Иван"), Utf8ToCp1251("11Б")};
    return PageBytes(ComposeResultPage(examinee, "87,50", "<b>4</b>", true));
}

// As the main window sets up its view.
void SetUpView(THtmlView& view) {
    view.SetDefBackground(Qt::white);
    view.SetDefFontName(QStringLiteral("Arial"));
    view.SetDefFontSize(12);
    view.SetNoSelect(true);
    view.SetScrollBars(ScrollBarsKind::Vertical);
    view.resize(Window);
    view.show();
}

void Median(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(5)->ReportAggregatesOnly(true);
}

void ShowInView(benchmark::State& state, const std::function<std::string()>& compose) {
    THtmlView view;
    SetUpView(view);
    for (auto _ : state) {
        view.Clear();
        view.LoadFromString(compose());
        view.viewport()->repaint();
    }
}

void ShowInTextBrowser(benchmark::State& state, const std::function<std::string()>& compose) {
    QTextBrowser browser;
    browser.resize(Window);
    browser.show();
    for (auto _ : state) {
        browser.setHtml(ToQString(compose()));
        browser.viewport()->repaint();
    }
}

void BM_NextQuestion_View(benchmark::State& state) {
    Station station;
    ShowInView(state, [&] { return station.NextQuestionPage(); });
}
void BM_NextQuestion_QTextBrowser(benchmark::State& state) {
    Station station;
    ShowInTextBrowser(state, [&] { return station.NextQuestionPage(); });
}
void BM_Welcome_View(benchmark::State& state) {
    ShowInView(state, WelcomePage);
}
void BM_Welcome_QTextBrowser(benchmark::State& state) {
    ShowInTextBrowser(state, WelcomePage);
}
void BM_Result_View(benchmark::State& state) {
    ShowInView(state, ResultPage);
}
void BM_Result_QTextBrowser(benchmark::State& state) {
    ShowInTextBrowser(state, ResultPage);
}
BENCHMARK(BM_NextQuestion_View)->Apply(Median);
BENCHMARK(BM_NextQuestion_QTextBrowser)->Apply(Median);
BENCHMARK(BM_Welcome_View)->Apply(Median);
BENCHMARK(BM_Welcome_QTextBrowser)->Apply(Median);
BENCHMARK(BM_Result_View)->Apply(Median);
BENCHMARK(BM_Result_QTextBrowser)->Apply(Median);

} // namespace
} // namespace qv

int main(int argc, char** argv) {
    return qv::bench::RunQtBenchmarks(argc, argv);
}
