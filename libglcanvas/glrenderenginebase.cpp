/*
 * Holds the behaviour render engines share: passing callbacks on to the host and working out a
 * widget size for a frame. The size calculation reads its dimensions through virtual methods, so
 * each concrete render supplies its own.
 */
#include <libglcanvas/glrenderenginebase.h>

#include <libaddonapi/plugininterface.h>
#include <libbasics/mathutil.h>

#include <algorithm>

namespace qv {

void CallbackExecutor::execute(PlugCallbackType type) const
{
    // The host is null until setPluginInterface() has been called; callbacks fired before that are
    // dropped.
    if (_isMaster && _plugInterface)
        _plugInterface->executeCallbacks(type);
}

void CallbackExecutor::execute(PlugCallbackType type, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) const
{
    if (_isMaster && _plugInterface)
        _plugInterface->executeCallbacks(type, buttons, modifiers);
}

GLRenderEngineBase::GLRenderEngineBase(const RenderEngineDescriptor& descriptor, bool isMaster)
    : _descriptor(descriptor), _callbackExecutor(isMaster)
{}

GLRenderEngineBase::~GLRenderEngineBase() = default;

void GLRenderEngineBase::getResizedImageWidgetSize(float scale, int minimumWidth, int minimumHeight, int& resizedWidth,
                                                   int& resizedHeight)
{
    const int widgetWidth = imageWidgetWidth();
    const int widgetHeight = imageWidgetHeight();
    const int frameWidth = imagePixWidth();
    const int frameHeight = imagePixHeight();
    // Each side is raised to its minimum separately, which can change the proportions: a 100 x 50
    // frame at 0.5 with minimum 80 x 10 gives 80 x 25.
    if (scale != 0.0f) {
        resizedWidth = std::max(iRound(frameWidth * scale), minimumWidth);
        resizedHeight = std::max(iRound(frameHeight * scale), minimumHeight);
        return;
    }
    // Without a frame there is no ratio to divide by; the widget keeps its size and the minimums
    // are not applied.
    if (frameWidth == 0 || frameHeight == 0) {
        resizedWidth = widgetWidth;
        resizedHeight = widgetHeight;
        return;
    }
    const float ratio = static_cast<float>(frameWidth) / static_cast<float>(frameHeight);
    int width = 0;
    int height = 0;
    if (widgetWidth != 0 && widgetHeight != 0) {
        // A widget wider than the frame's ratio is limited by its height: 800 x 600 shows a square
        // frame at 600 x 600 and a 4:1 frame at 800 x 200.
        if (static_cast<float>(widgetWidth) / static_cast<float>(widgetHeight) > ratio) {
            width = iRound(ratio * widgetHeight);
            height = widgetHeight;
        } else {
            width = widgetWidth;
            height = iRound(widgetWidth / ratio);
        }
    }
    if (width < minimumWidth) {
        width = minimumWidth;
        height = iRound(minimumWidth / ratio);
    }
    // Raising the height widens the result again, so the minimum width still holds: a 4:1 frame at
    // 200 x 50 with minimum height 100 becomes 400 x 100.
    if (height < minimumHeight) {
        height = minimumHeight;
        width = iRound(ratio * minimumHeight);
    }
    resizedWidth = width;
    resizedHeight = height;
}

unsigned int GLRenderEngineBase::imageRawData(const void*&, QVImagePixelType&, int&, int&) { return 0; }

} // namespace qv
