// SPDX-License-Identifier: GPL-3.0-or-later
// The page scripts Stillwick runs in the active tab for scrolling captures.
// The browser copies runPageScript into the page on its own, so it must not
// use anything outside itself. The app names a script and passes its
// parameters (text, as the app sends them) as the arguments; the answer is
// {value} on success, {error} when the script could not do its work, or
// {missing: true} for a name that is not here.
//
// What a script changes in the page it remembers in data-stillwick-*
// attributes of the elements concerned, so that a later script (the restore
// scripts) finds it again whatever happened in between.
function runPageScript(name, parameters) {
  'use strict';

  const SCROLLER = 'data-stillwick-scroller';
  const EXPANDED = 'data-stillwick-expanded';
  const HIDDEN = 'data-stillwick-hidden';

  // The inline style properties each kind of change overrides.
  const EXPANDED_PROPERTIES = ['height', 'max-height', 'overflow-y'];
  const HIDDEN_PROPERTIES = ['visibility'];

  const root = () => document.scrollingElement || document.documentElement;

  // A whole number in CSS pixels, or null for the word "null".
  function position(key) {
    const text = parameters[key];
    if (text === 'null') {
      return null;
    }
    if (typeof text !== 'string' || !/^\s*[-+]?\d+(\.\d+)?\s*$/.test(text)) {
      throw new Error(`The parameter ${key} is not a number: ${text}`);
    }
    return Number(text);
  }

  function scrollsAlong(element, vertical) {
    const style = getComputedStyle(element);
    const overflow = vertical ? style.overflowY : style.overflowX;
    if (overflow !== 'auto' && overflow !== 'scroll' && overflow !== 'overlay') {
      return false;
    }
    return vertical
      ? element.scrollHeight > element.clientHeight + 1
      : element.scrollWidth > element.clientWidth + 1;
  }

  function visibleArea(element) {
    const box = element.getBoundingClientRect();
    const width = Math.min(box.right, innerWidth) - Math.max(box.left, 0);
    const height = Math.min(box.bottom, innerHeight) - Math.max(box.top, 0);
    return width > 0 && height > 0 ? width * height : 0;
  }

  function elementsOf(start) {
    const found = [];
    const walker = document.createTreeWalker(start, NodeFilter.SHOW_ELEMENT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      found.push(node);
    }
    return found;
  }

  // The document itself when it scrolls, otherwise the largest visible
  // element that scrolls on its own (pages built as an app with a fixed
  // frame), otherwise nothing.
  function findScroller(vertical) {
    for (const marked of document.querySelectorAll(`[${SCROLLER}]`)) {
      marked.removeAttribute(SCROLLER);
    }
    const page = root();
    const pageScrolls = vertical
      ? page.scrollHeight > page.clientHeight + 1
      : page.scrollWidth > page.clientWidth + 1;
    const bodyStyle = document.body ? getComputedStyle(document.body) : null;
    const pageHidden = bodyStyle && (vertical ? bodyStyle.overflowY : bodyStyle.overflowX) === 'hidden'
      && (vertical ? getComputedStyle(page).overflowY : getComputedStyle(page).overflowX) === 'hidden';
    if (pageScrolls && !pageHidden) {
      return { kind: 'document', element: page };
    }
    let best = null;
    let bestArea = 0;
    for (const element of elementsOf(document.body || document.documentElement)) {
      if (!scrollsAlong(element, vertical)) {
        continue;
      }
      const area = visibleArea(element);
      if (area > bestArea) {
        best = element;
        bestArea = area;
      }
    }
    if (best) {
      best.setAttribute(SCROLLER, '');
      return { kind: 'element', element: best };
    }
    return { kind: 'none', element: page };
  }

  function scroller() {
    return document.querySelector(`[${SCROLLER}]`) || root();
  }

  // The scrolled content's visible rectangle in the viewport.
  function visibleRect(element) {
    if (element === root()) {
      return { x: 0, y: 0, width: element.clientWidth, height: element.clientHeight };
    }
    const box = element.getBoundingClientRect();
    const x = Math.max(box.left + element.clientLeft, 0);
    const y = Math.max(box.top + element.clientTop, 0);
    const right = Math.min(box.left + element.clientLeft + element.clientWidth, innerWidth);
    const bottom = Math.min(box.top + element.clientTop + element.clientHeight, innerHeight);
    return { x, y, width: Math.max(right - x, 0), height: Math.max(bottom - y, 0) };
  }

  function inspect(vertical) {
    const found = findScroller(vertical);
    const element = found.element;
    const metrics = {
      kind: found.kind,
      dpr: devicePixelRatio,
      innerWidth,
      innerHeight,
      rect: visibleRect(element),
    };
    if (vertical) {
      Object.assign(metrics, {
        scrollTop: element.scrollTop,
        scrollHeight: element.scrollHeight,
        clientHeight: element.clientHeight,
      });
    } else {
      Object.assign(metrics, {
        scrollLeft: element.scrollLeft,
        scrollWidth: element.scrollWidth,
        clientWidth: element.clientWidth,
      });
    }
    return JSON.stringify(metrics);
  }

  function scrollTo(vertical, target) {
    const element = scroller();
    if (vertical) {
      element.scrollTo({ top: target, behavior: 'instant' });
      return JSON.stringify({ scrollTop: element.scrollTop, scrollHeight: element.scrollHeight });
    }
    element.scrollTo({ left: target, behavior: 'instant' });
    return JSON.stringify({ scrollLeft: element.scrollLeft, scrollWidth: element.scrollWidth });
  }

  // Keeps the element's own inline values of `properties` (with their
  // priority) in `attribute`, for restoreStyles to put back.
  function saveStyles(element, attribute, properties) {
    const saved = {};
    for (const property of properties) {
      saved[property] = [element.style.getPropertyValue(property), element.style.getPropertyPriority(property)];
    }
    element.setAttribute(attribute, JSON.stringify(saved));
  }

  // Puts back what saveStyles kept on every element marked with `attribute`
  // and removes the mark; gives the number of elements.
  function restoreStyles(attribute, properties) {
    let count = 0;
    for (const element of document.querySelectorAll(`[${attribute}]`)) {
      let saved = {};
      try {
        saved = JSON.parse(element.getAttribute(attribute)) || {};
      } catch (error) {
        // A page that rewrote our attribute gets the inline values removed.
      }
      for (const property of properties) {
        const [value, priority] = Array.isArray(saved[property]) ? saved[property] : [];
        if (value) {
          element.style.setProperty(property, value, priority);
        } else {
          element.style.removeProperty(property);
        }
      }
      element.removeAttribute(attribute);
      count += 1;
    }
    return count;
  }

  // Boxes with more text than they show, small enough not to be the page's
  // own scrolling frame, which the whole-page capture scrolls itself.
  function expandScrollBoxes() {
    const viewportArea = innerWidth * innerHeight;
    let count = 0;
    for (const element of elementsOf(document.body || document.documentElement)) {
      if (element.hasAttribute(EXPANDED)) {
        continue;
      }
      const isTextArea = element instanceof HTMLTextAreaElement;
      if (!(isTextArea ? element.scrollHeight > element.clientHeight + 1 : scrollsAlong(element, true))) {
        continue;
      }
      if (visibleArea(element) > viewportArea / 2) {
        continue;
      }
      const style = getComputedStyle(element);
      const borders = parseFloat(style.borderTopWidth) + parseFloat(style.borderBottomWidth);
      const padding = parseFloat(style.paddingTop) + parseFloat(style.paddingBottom);
      const height = style.boxSizing === 'border-box' ? element.scrollHeight + borders : element.scrollHeight - padding;
      saveStyles(element, EXPANDED, EXPANDED_PROPERTIES);
      element.style.setProperty('height', `${height}px`, 'important');
      element.style.setProperty('max-height', 'none', 'important');
      element.style.setProperty('overflow-y', 'hidden', 'important');
      count += 1;
    }
    return count;
  }

  function restoreScrollBoxes() {
    return restoreStyles(EXPANDED, EXPANDED_PROPERTIES);
  }

  // Headers, toolbars and banners that stay put while the page scrolls would
  // show in every frame. The scrolled element and what holds it stay.
  function hideFixed() {
    const keep = scroller();
    let count = 0;
    for (const element of elementsOf(document.body || document.documentElement)) {
      if (element.hasAttribute(HIDDEN) || element.contains(keep)) {
        continue;
      }
      const style = getComputedStyle(element);
      if ((style.position !== 'fixed' && style.position !== 'sticky') || style.visibility === 'hidden') {
        continue;
      }
      saveStyles(element, HIDDEN, HIDDEN_PROPERTIES);
      element.style.setProperty('visibility', 'hidden', 'important');
      count += 1;
    }
    return count;
  }

  function restorePage(top, left) {
    restoreStyles(HIDDEN, HIDDEN_PROPERTIES);
    const element = scroller();
    const target = {};
    if (top !== null) {
      target.top = top;
    }
    if (left !== null) {
      target.left = left;
    }
    element.scrollTo({ ...target, behavior: 'instant' });
    element.removeAttribute(SCROLLER);
    return 'restored';
  }

  const scripts = {
    'expand-scroll-boxes': () => expandScrollBoxes(),
    'restore-scroll-boxes': () => restoreScrollBoxes(),
    'page-inspect': () => inspect(true),
    'page-inspect-horizontal': () => inspect(false),
    'page-scroll-to': () => scrollTo(true, position('TOP')),
    'page-scroll-left': () => scrollTo(false, position('LEFT')),
    'page-hide-fixed': () => hideFixed(),
    'page-restore': () => restorePage(position('TOP'), position('LEFT')),
  };

  if (!Object.prototype.hasOwnProperty.call(scripts, name)) {
    return { missing: true };
  }
  try {
    return { value: scripts[name]() };
  } catch (error) {
    return { error: String(error && error.message ? error.message : error) };
  }
}
