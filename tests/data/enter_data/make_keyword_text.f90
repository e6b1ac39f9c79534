! Writes keyword_real_text.txt: one line per value, the value as read (32-bit real) and the text the keyword
! writer gives for it, separated by a '|'. The layout is chosen by magnitude with 32-bit bounds.
!   gfortran make_keyword_text.f90 -o make_keyword_text && ./make_keyword_text > keyword_real_text.txt
program make_keyword_text
  implicit none
  character(len=16), parameter :: inputs(*) = [character(len=16) :: &
    '0', '0.004', '-0.004', '0.0099999', '0.01', '0.05', '-0.05', '0.0999', '0.1', '0.5', '-0.5', &
    '0.9999', '1', '-1', '1.0001', '1.5', '-1.5', '9.99', '9.999', '10', '55.555', '-99.99', '-99.999', &
    '100', '123.456', '-123.456', '999.99', '1000', '12345.67', '-12345.6', '99999.9', '100000', &
    '123456.7', '-123456.7', '999999', '1000000', '1234567', '-25000000', '1e10', '3.14159', '2.5e-5']
  character(len=32) :: text
  character(len=16) :: input
  real :: x, ax
  integer :: i
  do i = 1, size(inputs)
    input = inputs(i)
    read (input, *) x
    ax = abs(x)
    if (x == -1.0) then
      write (text, '(f5.2)') x
    else if (ax >= 1000000.0) then
      write (text, '(1pg15.7e2)') x
    else if (ax >= 100000.0) then
      write (text, '(f8.0)') x
    else if (ax >= 1000.0) then
      write (text, '(f8.1)') x
    else if (ax >= 100.0) then
      write (text, '(f7.2)') x
    else if (ax >= 10.0) then
      write (text, '(f6.2)') x
    else if (ax > 1.0) then
      write (text, '(f5.2)') x
    else if (ax >= 0.1) then
      write (text, '(f5.3)') x
    else if (ax >= 0.01) then
      write (text, '(f7.3)') x
    else
      write (text, '(f6.3)') x
    end if
    write (*, '(a,"|",a)') trim(inputs(i)), trim(adjustl(text))
  end do
end program make_keyword_text
