# A screen reader's ears for bench_downloadscreen's accessibility variant: it listens on the
# accessibility bus to the events a screen reader follows and, for each, reads the name,
# description and state of the element it concerns. SIGTERM prints what it heard and ends it.
import signal

import pyatspi

heard = [0, 0]


def on_event(event):
    heard[0] += 1
    try:
        source = event.source
        heard[1] += len(source.name or '') + len(source.description or '')
        source.getState()
    except Exception:
        pass


for kind in ('object:property-change:accessible-name',
             'object:property-change:accessible-description', 'object:state-changed',
             'object:children-changed', 'focus:', 'object:text-changed',
             'object:value-changed', 'object:selection-changed',
             'object:active-descendant-changed'):
    pyatspi.Registry.registerEventListener(on_event, kind)


def stop(*_):
    print('the screen reader heard %d events and read %d characters' % tuple(heard), flush=True)
    pyatspi.Registry.stop()


signal.signal(signal.SIGTERM, stop)
pyatspi.Registry.start()
