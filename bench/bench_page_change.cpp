// A page change as the examinee sees it: compose the page, load it into the view (as the main
// window does, after clearing it) and run the event loop until the view has painted it, for the
// next question (20 answers), the welcome page and the result page at 1280 x 900. In the same
// run: the floor (a blank widget of the same size filled and flushed) and Qt's plain
// QTextBrowser showing the same bytes. The closing table gives each case's spread and the
// ratios of its median to the floor's and the browser's.

#include "common/Cp1251.h"
#include "htmlview/ui/THtmlView.h"
#include "platform/QtText.h"
#include "session/Pages.h"
#include "session/Random.h"
#include "session/vars.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBrowser>

#include "QtBench.h"
#include "Samples.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace qv {
namespace {

using bench::PaintCounter;
using bench::RunUntilPainted;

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

// The floor: a blank widget of the window's size filled and flushed to the screen.
class BlankWidget final : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter(this).fillRect(event->rect(), Qt::white);
    }
};

void Median(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(5)->ReportAggregatesOnly(true);
}

// The same cases in CPU time of the window's thread, which paints too: steadier than the wall
// clock on a machine busy with other work.
const std::string CpuSuffix = " (CPU)";

// Each iteration shows one page and waits until the widget has painted it.
void MeasurePageChanges(benchmark::State& state, const std::string& name, QWidget& painted,
                        const std::function<void()>& show) {
    const PaintCounter counter(painted);
    if (!RunUntilPainted(counter)) { // the first show
        state.SkipWithError("the widget was never painted");
        return;
    }
    const std::string cpuName = name + CpuSuffix;
    for (auto _ : state) {
        const bench::SampleTimer wall(name);
        const bench::SampleTimer cpu(cpuName, bench::SampleClock::ThreadCpu);
        show();
        if (!RunUntilPainted(counter)) {
            state.SkipWithError("no paint after the page change");
            return;
        }
    }
}

void ShowInView(benchmark::State& state, const std::string& name,
                const std::function<std::string()>& compose) {
    THtmlView view;
    bench::SetUpPageView(view, Window);
    MeasurePageChanges(state, name, *view.viewport(), [&] {
        view.Clear();
        view.LoadFromString(compose());
    });
}

void ShowInTextBrowser(benchmark::State& state, const std::string& name,
                       const std::function<std::string()>& compose) {
    QTextBrowser browser;
    // The view's default font, so that both draw the same text at the same size.
    browser.document()->setDefaultFont(QFont(QStringLiteral("Arial"), 12));
    browser.resize(Window);
    browser.show();
    MeasurePageChanges(state, name, *browser.viewport(),
                       [&] { browser.setHtml(ToQString(compose())); });
}

void BM_Floor_BlankWidget(benchmark::State& state) {
    BlankWidget blank;
    blank.resize(Window);
    blank.show();
    MeasurePageChanges(state, "floor", blank, [&] { blank.update(); });
}
void BM_NextQuestion_View(benchmark::State& state) {
    Station station;
    ShowInView(state, "question view", [&] { return station.NextQuestionPage(); });
}
// The loading part of "question view" alone: composed and laid out, not yet painted.
void BM_NextQuestion_LoadOnly(benchmark::State& state) {
    Station station;
    THtmlView view;
    bench::SetUpPageView(view, Window);
    for (auto _ : state) {
        const bench::SampleTimer wall("question load only");
        const bench::SampleTimer cpu("question load only" + CpuSuffix,
                                     bench::SampleClock::ThreadCpu);
        view.Clear();
        view.LoadFromString(station.NextQuestionPage());
    }
}
void BM_NextQuestion_QTextBrowser(benchmark::State& state) {
    Station station;
    ShowInTextBrowser(state, "question QTextBrowser", [&] { return station.NextQuestionPage(); });
}
void BM_Welcome_View(benchmark::State& state) {
    ShowInView(state, "welcome view", WelcomePage);
}
void BM_Welcome_QTextBrowser(benchmark::State& state) {
    ShowInTextBrowser(state, "welcome QTextBrowser", WelcomePage);
}
void BM_Result_View(benchmark::State& state) {
    ShowInView(state, "result view", ResultPage);
}
void BM_Result_QTextBrowser(benchmark::State& state) {
    ShowInTextBrowser(state, "result QTextBrowser", ResultPage);
}
// The floor, the question view and the browser taking turns, one page change each per
// iteration, so that a slow moment of a shared machine falls on all three alike: run one after
// the other, the ratio of two medians moves with whatever else the machine does meanwhile.
void BM_NextQuestion_TakingTurns(benchmark::State& state) {
    Station station;
    BlankWidget blank;
    blank.resize(Window);
    blank.show();
    THtmlView view;
    bench::SetUpPageView(view, Window);
    QTextBrowser browser;
    browser.document()->setDefaultFont(QFont(QStringLiteral("Arial"), 12));
    browser.resize(Window);
    browser.show();
    struct Turn {
        std::string name;
        const PaintCounter counter;
        std::function<void()> show;
    };
    Turn turns[] = {
        {"floor, turns", PaintCounter(blank), [&] { blank.update(); }},
        {"question view, turns", PaintCounter(*view.viewport()),
         [&] {
             view.Clear();
             view.LoadFromString(station.NextQuestionPage());
         }},
        {"question QTextBrowser, turns", PaintCounter(*browser.viewport()),
         [&] { browser.setHtml(ToQString(station.NextQuestionPage())); }},
    };
    for (Turn& turn : turns) { // the first show, and fonts met for the first time
        turn.show();
        if (!RunUntilPainted(turn.counter)) {
            state.SkipWithError("a widget was never painted");
            return;
        }
    }
    for (auto _ : state) {
        for (Turn& turn : turns) {
            const bench::SampleTimer wall(turn.name);
            const bench::SampleTimer cpu(turn.name + CpuSuffix, bench::SampleClock::ThreadCpu);
            turn.show();
            if (!RunUntilPainted(turn.counter)) {
                state.SkipWithError("no paint after the page change");
                return;
            }
        }
    }
}
// A tick on an answer of the question page, through the digit keys' path: the view draws the
// changed box and the focus mark at once, inside the tick.
void BM_Tick_View(benchmark::State& state) {
    Station station;
    THtmlView view;
    bench::SetUpPageView(view, Window);
    view.LoadFromString(station.NextQuestionPage());
    const PaintCounter counter(*view.viewport());
    if (!RunUntilPainted(counter)) {
        state.SkipWithError("the page was never painted");
        return;
    }
    for (auto _ : state) {
        const bench::SampleTimer wall("tick view");
        const bench::SampleTimer cpu("tick view" + CpuSuffix, bench::SampleClock::ThreadCpu);
        const int before = counter.Count();
        view.ToggleCheckBox(3);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (counter.Count() == before) {
            state.SkipWithError("no paint after the tick");
            return;
        }
    }
}
BENCHMARK(BM_Floor_BlankWidget)->Apply(Median);
BENCHMARK(BM_NextQuestion_View)->Apply(Median);
BENCHMARK(BM_NextQuestion_LoadOnly)->Apply(Median);
BENCHMARK(BM_NextQuestion_QTextBrowser)->Apply(Median);
BENCHMARK(BM_NextQuestion_TakingTurns)->Apply(Median);
BENCHMARK(BM_Welcome_View)->Apply(Median);
BENCHMARK(BM_Welcome_QTextBrowser)->Apply(Median);
BENCHMARK(BM_Result_View)->Apply(Median);
BENCHMARK(BM_Result_QTextBrowser)->Apply(Median);
BENCHMARK(BM_Tick_View)->Apply(Median);

} // namespace
} // namespace qv

int main(int argc, char** argv) {
    // Qt's browser warns on every page about the unquoted colours the station writes; the
    // writing would be charged to the browser's figure.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        if (!message.startsWith(QLatin1String("QTextHtmlParser")))
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    const int status = qv::bench::RunQtBenchmarks(argc, argv);
    const std::vector<std::string> cases{
        "floor",        "question view",        "question QTextBrowser", "question load only",
        "welcome view", "welcome QTextBrowser", "result view",           "result QTextBrowser",
        "tick view"};
    qv::bench::PrintSpreadAndRatios(cases, {"floor", "question QTextBrowser"});
    std::vector<std::string> cpuCases;
    for (const std::string& name : cases)
        cpuCases.push_back(name + qv::CpuSuffix);
    qv::bench::PrintSpreadAndRatios(cpuCases, {cpuCases[0], cpuCases[2]});
    const std::vector<std::string> turns{"floor, turns" + qv::CpuSuffix,
                                         "question view, turns" + qv::CpuSuffix,
                                         "question QTextBrowser, turns" + qv::CpuSuffix};
    qv::bench::PrintSpreadAndRatios(turns, {turns[0], turns[2]});
    return status;
}
