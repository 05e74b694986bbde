// Brings a rendering benchmark page to a state that both builds reach alike:
// loaded, fonts ready, the page's own preparation done (renderPrepare, unless
// the URL has ?manual), every animation paused at the same time, nothing
// focused or selected, two frames drawn, then a fixed pause (3 s from the
// driver: the overlay scroll bar a scrollable frame shows at first takes
// that long to fade out) and two more frames.
window.renderBench = (() => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    const loaded = () =>
        document.readyState === 'complete'
            ? Promise.resolve()
            : new Promise((resolve) => addEventListener('load', resolve, {once: true}));
    const manual = new URLSearchParams(location.search).has('manual');
    const kFrozenAt = 750;  // ms into every animation

    async function settle(pauseMs) {
        await loaded();
        await document.fonts.ready;
        let info = {};
        if (window.renderPrepare && !manual)
            info = (await window.renderPrepare({frame, sleep})) || {};
        for (const animation of document.getAnimations()) {
            animation.pause();
            animation.currentTime = kFrozenAt;
        }
        if (document.activeElement && document.activeElement !== document.body)
            document.activeElement.blur();
        getSelection().removeAllRanges();
        await frame();
        await frame();
        await sleep(pauseMs);
        await frame();
        await frame();
        return Object.assign(info, {scrollY, width: innerWidth, height: innerHeight});
    }
    return {settle, frame, sleep};
})();
